// What a screen reader gets from the keypad window through Qt's accessibility
// interface: a French name and description for every control, and each change
// of the status line, once. Runs under accessibility_bus.sh, where Qt is
// connected to an accessibility bus and so sends its accessibility events.

#include "window/programs.h"
#include "window/testing/drive.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QSet>
#include <QtTest>
#include <memory>

using namespace window;

namespace {

constexpr int tick_ms = 20;

// The status line's texts as the accessibility events gave them; Qt takes a
// plain function as the events' handler.
QObject* status_line = nullptr;
QStringList announced;
void record_event(QAccessibleEvent* event) {
    if (event->object() != status_line) return;
    if (event->type() == QAccessible::TextUpdated)
        announced << static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
    else if (event->type() == QAccessible::TextInserted)
        announced << static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
}

// Every object of the accessibility tree under `root`, the root included.
void walk(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out) {
    out.push_back(root);
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* child = root->child(i)) walk(child, out);
}

} // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TPavenor> pavenor;

    void open(const QByteArray& name) {
        const window::Programme* p = window::programme(name.constData());
        QVERIFY2(p, name.constData());
        pavenor.reset();
        pavenor = std::make_unique<TPavenor>(p->variante, p->disposition,
                                             Settings{p->titre(), SOUND_FOLDER, tick_ms});
        pavenor->show();
        QVERIFY(QTest::qWaitForWindowExposed(pavenor.get()));
        status_line = pavenor->findChild<QLineEdit*>("Edit1");
    }
    KeyButton* key(QChar caption) {
        if (KeyButton* k = find_key(*pavenor, QString(caption))) return k;
        qFatal("no key %c", caption.toLatin1());
    }
    // Held until the eleventh tick, however late a busy machine delivers it.
    void hold(QChar caption) {
        QTest::mousePress(key(caption), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(pavenor->keypad().etat().compteur_tempo > 10, 5000);
        QTest::mouseRelease(key(caption), Qt::LeftButton);
    }

  private slots:
    void initTestCase() {
        QAccessible::installUpdateHandler(record_event);
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(),
                                  "no accessibility bus: run the test through accessibility_bus.sh",
                                  10000);
    }
    void cleanup() {
        pavenor.reset();
        status_line = nullptr;
    }

    void every_control_is_named_and_described_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("pavenor_1: keys 1 to 5 and V") << QByteArray("pavenor_1");
        QTest::newRow("scooter: keys 1 to 4 and V") << QByteArray("scooter");
    }
    // A control that a reader can reach or click, or a picture, must say what
    // it is and what it does; two controls may not share a name.
    void every_control_is_named_and_described() {
        QFETCH(QByteArray, program);
        open(program);
        std::vector<QAccessibleInterface*> tree;
        walk(QAccessible::queryAccessibleInterface(pavenor.get()), tree);
        const QWidget* form = pavenor->findChild<QScrollArea*>()->widget();
        QSet<QString> names;
        int controls = 0;
        for (QAccessibleInterface* node : tree) {
            auto* widget = qobject_cast<QWidget*>(node->object());
            // Whatever the form lays out, and whatever the Tab key reaches.
            const bool control = widget && (widget->parentWidget() == form ||
                                            (widget->focusPolicy() & Qt::TabFocus));
            if (!control) continue;
            ++controls;
            const QString name = node->text(QAccessible::Name);
            const QString what = widget->objectName();
            QVERIFY2(!name.isEmpty(), qPrintable(what + " has no accessible name"));
            QVERIFY2(!node->text(QAccessible::Description).isEmpty(),
                     qPrintable(what + " has no accessible description"));
            QVERIFY2(!names.contains(name), qPrintable(what + " repeats the name " + name));
            names.insert(name);
        }
        // Keys, two pictures, relay field, quit, two lines, player, play button, engine stop.
        QCOMPARE(controls, int(pavenor->keypad().variante().touches.size()) + 9);
        QVERIFY(names.contains(QString::fromUtf8("Ligne d'état")));
        QVERIFY(names.contains(QString::fromUtf8("Touche V")));
    }

    void keys_say_how_to_hold_them_from_the_keyboard_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::newRow("pavenor_1") << QByteArray("pavenor_1");
        QTest::newRow("scooter") << QByteArray("scooter");
    }
    // Each key, V included, can be reached and says how long and with what to hold it.
    void keys_say_how_to_hold_them_from_the_keyboard() {
        QFETCH(QByteArray, program);
        open(program);
        const QList<KeyButton*> keys = pavenor->findChildren<KeyButton*>();
        QCOMPARE(keys.size(), qsizetype(pavenor->keypad().variante().touches.size()));
        for (KeyButton* k : keys) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(k);
            const QString description = node->text(QAccessible::Description);
            QVERIFY2(description.startsWith(QString::fromUtf8("Maintenir plus d'une seconde")) &&
                         description.contains(QString::fromUtf8("barre d'espace")),
                     qPrintable(k->text() + " : " + description));
            QVERIFY2(node->state().focusable, qPrintable(k->text() + " cannot take the focus"));
        }
    }

    void status_changes_are_announced_once_data() {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");
        // A key accepted again after the same key leaves the line as it is.
        QTest::newRow("factory code, variant 2")
            << QByteArray("scooter") << "31124"
            << QStringList{"4", "1", "2", "8", QString::fromUtf8("moteur alimenté")};
        QTest::newRow("factory code, variant 1")
            << QByteArray("pavenor_1") << "4211" << QStringList{"8", "2", "1", QString::fromUtf8("moteur alimenté")};
        // The lockout writes its message at every turn of its wait: one announcement.
        QTest::newRow("wrong code and its lockout")
            << QByteArray("scooter") << "31123" << QStringList{"4",
                                           "1",
                                           "2",
                                           "4",
                                           QString::fromUtf8("clavier bloqué"),
                                           QString::fromUtf8("code erronée")};
        QTest::newRow("V key, its value only") << QByteArray("scooter") << "V" << QStringList{"16"};
    }
    void status_changes_are_announced_once() {
        QFETCH(QByteArray, program);
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        open(program);
        announced.clear();
        for (QChar k : keys)
            hold(k);
        QCOMPARE(announced, expected);
        QCOMPARE(QAccessible::queryAccessibleInterface(status_line)->text(QAccessible::Value),
                 expected.back());
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
