// The window's pictures, offscreen: each is loaded when it is first drawn (the
// hidden dashboard costs the start nothing), stretched over its whole control
// at any size and scale factor, and one that cannot be loaded says why.
// CTest runs it at 100 % and at 200 % (QT_SCALE_FACTOR=2).

#include "window/testing/drive.h"
#include "window/picture.h"
#include "window/programs.h"
#include "window/tpavenor.h"

#include <QtTest>
#include <memory>
#include <stdexcept>

using namespace window;

namespace {

// Left half red, right half blue: where each half lands shows how the picture
// was stretched.
QImage halves() {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 2; x < image.width(); ++x)
            image.setPixelColor(x, y, Qt::blue);
    return image;
}

// What the control shows, in device pixels, at the fraction (fx, fy) of its size.
QColor shown_at(const QImage& shot, double fx, double fy) {
    return shot.pixelColor(int(fx * (shot.width() - 1)), int(fy * (shot.height() - 1)));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

} // namespace

class PictureTest : public QObject {
    Q_OBJECT

    // The whole control shows the picture, at the control's size in device pixels.
    static void verify_stretched(Picture& picture) {
        const QImage shot = picture.grab().toImage();
        QCOMPARE(shot.size(), picture.size() * picture.devicePixelRatio());
        for (double fy : {0.05, 0.5, 0.95}) {
            QVERIFY2(near(shown_at(shot, 0.05, fy), Qt::red), qPrintable(QString::number(fy)));
            QVERIFY2(near(shown_at(shot, 0.2, fy), Qt::red), qPrintable(QString::number(fy)));
            QVERIFY2(near(shown_at(shot, 0.8, fy), Qt::blue), qPrintable(QString::number(fy)));
            QVERIFY2(near(shown_at(shot, 0.95, fy), Qt::blue), qPrintable(QString::number(fy)));
        }
    }

  private slots:
    void stretched_over_the_control_at_every_size_data() {
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("then");
        QTest::newRow("keypad's size, then wider and taller") << QSize(521, 137) << QSize(700, 300);
        QTest::newRow("dashboard's size, then smaller") << QSize(289, 201) << QSize(60, 40);
        QTest::newRow("one band of rows, then many") << QSize(100, 20) << QSize(100, 333);
    }
    void stretched_over_the_control_at_every_size() {
        QFETCH(QSize, first);
        QFETCH(QSize, then);
        int loads = 0;
        const auto load = [&] {
            ++loads;
            return halves();
        };
        Picture picture("Image9", load, nullptr);
        picture.resize(first);
        verify_stretched(picture);
        picture.resize(then);
        verify_stretched(picture);
        QCOMPARE(loads, 1);
    }

    void unreadable_picture_says_why_once() {
        int loads = 0;
        const auto load = [&]() -> QImage {
            ++loads;
            throw std::runtime_error("damaged");
        };
        Picture picture("Image9", load, nullptr);
        picture.resize(200, 100);
        QTest::ignoreMessage(QtWarningMsg, "Image9: damaged");
        picture.grab();
        picture.grab();
        QCOMPARE(picture.error(), QString("damaged"));
        QCOMPARE(loads, 1);
    }

    // The start draws the keypad picture and leaves the hidden dashboard unread:
    // it is read, checked and decoded when the engine is first powered.
    void window_reads_the_dashboard_when_first_shown() {
        const Programme* scooter = programme("scooter");
        QVERIFY(scooter);
        TPavenor pavenor(scooter->variante, scooter->disposition, {scooter->titre(), SOUND_FOLDER});
        pavenor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pavenor));
        auto* keypad = pavenor.findChild<Picture*>("Image1");
        auto* dashboard = pavenor.findChild<Picture*>("Image2");
        QTRY_VERIFY(keypad->loaded());
        QVERIFY(keypad->error().isEmpty());
        QVERIFY(!dashboard->loaded());

        enter_factory_code(pavenor);
        QVERIFY(dashboard->isVisible());
        QTRY_VERIFY(dashboard->loaded());
        QVERIFY2(dashboard->error().isEmpty(), qPrintable(dashboard->error()));
    }
};

QTEST_MAIN(PictureTest)
#include "picture_test.moc"
