/*
 * Turns the reason codes and details that the session layer reports about a board into French
 * sentences for the window. Each public method switches on a reason and fills a sentence with the
 * details that reason carries, passing text that came from outside through the session's echo and
 * error numbers through a shared cause helper. Failures to start go on to a helper for the
 * firmware image or for QEMU, while a failed session may get QEMU's own ending appended. Nothing
 * is stored: the result depends on the argument and on the three fields of BoardWords.
 */
#include "window/panel/words.h"

#include "window/error_cause.h"

#include <cerrno>

namespace window {

namespace {

using Failure = session::BoardPanel::Failure;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Callers that quote a path or QEMU's own words raise the limit to 200; lines from the board keep
// the session's default.
QString echoed(std::string_view bytes, std::size_t characters = session::echo_characters) {
    return q(session::echoed(bytes, characters));
}

QString seconds(std::int64_t ms) {
    return q(session::duration(ms));
}

// Why a file or a serial port cannot be opened, read or written.
QString cause_of(int error, bool port) {
    // The same error number is worded according to what was being reached, so the caller must say
    // whether it was a port or a file.
    return q(error_cause(error, port ? Reached::serial_port : Reached::file));
}

QString image_failure(const session::StartFailure& f) {
    using I = session::transport::Image;
    // The start of the sentence, ending in a space; each case below adds the rest. A missing file
    // gives "L'image du micrologiciel « /nonexistent/firmware-2.bin » est introuvable".
    const QString image = QString::fromUtf8("L'image du micrologiciel « %1 » ").arg(echoed(f.path, 200));
    switch (f.image.state) {
    // A whole image is no cause of failure, so it drops to the general sentence after the switch.
    case I::whole: break;
    case I::missing: return image + QString::fromUtf8("est introuvable");
    case I::unreadable: return image + QString::fromUtf8("est illisible : %1").arg(cause_of(f.image.error, false));
    case I::not_regular: return image + QString::fromUtf8("n'est pas un fichier ordinaire");
    case I::damaged:
        return image + QString::fromUtf8("est endommagée (sa somme de contrôle ne correspond pas) : réinstallez le "
                                         "programme");
    // The first pair is what the image says it is, the second what this program asked for. With
    // the image of variant 1 in place of variant 2 on the same board, the board's name appears
    // twice and only the variants differ.
    case I::other:
        return image + QString::fromUtf8("est celle de la carte %1 (variante %2), pas de la carte %3 (variante %4)")
                           .arg(echoed(f.image.board))
                           .arg(f.image.variant)
                           .arg(QString::fromStdString(f.board))
                           .arg(f.variant);
    }
    return image + QString::fromUtf8("ne convient pas");
}

QString qemu_failure(const session::transport::Qemu::Failure& f) {
    using Q = session::transport::Qemu::Failure;
    const QString program = q(f.program);
    switch (f.what) {
    case Q::not_found:
        return QString::fromUtf8("%1 est introuvable : il fait tourner la carte (paquet Debian qemu-system-arm)")
            .arg(program);
    case Q::no_pipe: return QString::fromUtf8("Impossible de relier QEMU : %1").arg(cause_of(f.error, false));
    // A failed fork and a failed exec read the same to the user; the error number tells them
    // apart.
    case Q::no_fork:
    case Q::no_exec: return QString::fromUtf8("Impossible de lancer %1 : %2").arg(program, cause_of(f.error, false));
    }
    return QString::fromUtf8("Impossible de lancer QEMU");
}

// How QEMU ended, when it did.
QString qemu_ending(const Failure& f) {
    // Empty when there is no ending to tell, so the caller can append the result unconditionally.
    if (!f.qemu) return {};
    // Begins with a space because it follows a finished sentence. Signal 9 gives " (tué par le
    // signal 9)"; an exit with status 1 gives " (statut 1)", then QEMU's words if it said
    // something.
    QString how = f.qemu->signalled ? QString::fromUtf8(" (tué par le signal %1)").arg(f.qemu->number)
                                    : QString::fromUtf8(" (statut %1)").arg(f.qemu->number);
    if (!f.qemu->said.empty()) how += QString::fromUtf8(" : « %1 »").arg(echoed(f.qemu->said, 200));
    return how;
}

} // namespace

QString BoardWords::start_failure(const session::StartFailure& f) const {
    using W = session::StartFailure::Why;
    switch (f.why) {
    case W::no_own_place:
        return QString::fromUtf8("Impossible de trouver le dossier du programme : /proc/self/exe est illisible");
    case W::image: return image_failure(f);
    case W::qemu: return qemu_failure(f.qemu);
    case W::port:
        // One arg call fills both markers at once, so a "%2" inside the path stays plain text.
        return QString::fromUtf8("Impossible d'ouvrir le port série « %1 » : %2")
            .arg(echoed(f.path, 200), cause_of(f.error, true));
    }
    return QString::fromUtf8("La carte est injoignable");
}

// The meaning of f.number depends on f.why: milliseconds for not_started and silent, the board's
// variant for other_variant, bytes per second for flood.
QString BoardWords::failure(const Failure& f) const {
    using W = Failure::Why;
    QString why;
    switch (f.why) {
    case W::not_started:
        // On QEMU the second marker is filled with nothing, since the advice to check the board or
        // press its reset button only suits real hardware.
        why = QString::fromUtf8("la carte ne s'est pas annoncée (« ready variant N ») en %1%2")
                  .arg(seconds(f.number),
                       emulated ? QString()
                                : QString::fromUtf8(" : vérifiez qu'elle exécute ce micrologiciel, ou appuyez sur son "
                                                    "bouton de réinitialisation"));
        break;
    case W::wrong_start:
        why = QString::fromUtf8("la carte n'a pas démarré : elle a dit « %1 » au lieu de « ready variant %2 »")
                  .arg(echoed(f.line))
                  .arg(variant);
        break;
    case W::other_variant:
        why = QString::fromUtf8("la carte exécute la variante %1, ce programme est la variante %2")
                  .arg(qlonglong(f.number))
                  .arg(variant);
        break;
    case W::restarted: why = QString::fromUtf8("la carte a redémarré : ce qu'elle affichait est perdu"); break;
    case W::fault: why = QString::fromUtf8("la carte s'est arrêtée sur une faute (« %1 »)").arg(echoed(f.line)); break;
    case W::silent: why = QString::fromUtf8("la carte ne répond plus depuis %1").arg(seconds(f.number)); break;
    case W::flood:
        // Whole division rounds down, which keeps "plus de" true: 20000 bytes per second reads as
        // more than 19 Ko.
        why = QString::fromUtf8("la carte envoie plus de %1 Ko par seconde depuis %2 s : elle s'emballe")
                  .arg(qlonglong(f.number / 1024))
                  .arg(session::BoardDriver::flood_seconds);
        break;
    case W::ended:
        // For QEMU the cause comes from the ending added after the switch; for a port it is given
        // here, and left out when the error number is 0.
        why = emulated ? QString::fromUtf8("QEMU s'est arrêté")
                       : QString::fromUtf8("le port série « %1 » est fermé%2")
                             .arg(board, f.error ? " (" + cause_of(f.error, true) + ")" : QString());
        break;
    case W::older_firmware:
        // The advice for a real board gets its variant from its own arg call before it becomes the
        // outer second marker.
        why = QString::fromUtf8("la carte a un micrologiciel plus ancien que ce programme (elle a dit « %1 ») : %2")
                  .arg(echoed(f.line),
                       emulated ? QString::fromUtf8("prenez les images de cette version")
                                : QString::fromUtf8("flashez-la avec l'image de la variante %1 de cette version")
                                      .arg(variant));
        break;
    case W::unwritable:
        why = emulated ? QString::fromUtf8("QEMU ne lit plus la liaison")
                       : QString::fromUtf8("impossible d'écrire sur le port série « %1 » : %2")
                             .arg(board, cause_of(f.error, true));
        break;
    case W::unreadable:
        why = QString::fromUtf8("la carte a envoyé une ligne hors de sa liaison : « %1 »").arg(echoed(f.line));
        break;
    case W::refused: why = QString::fromUtf8("la carte a refusé une ligne : « %1 »").arg(echoed(f.line)); break;
    case W::locked: why = QString::fromUtf8("la carte s'est arrêtée, bloquée (« locked »)"); break;
    case W::done: why = QString::fromUtf8("la carte a fini la session sans que le programme la quitte"); break;
    }
    return why + qemu_ending(f);
}

QString BoardWords::warning(const session::BoardPanel::Warning& w) const {
    using W = session::BoardPanel::Warning::Why;
    switch (w.why) {
    case W::early:
        return QString::fromUtf8("carte : ligne avant « ready variant N » ignorée : « %1 »").arg(echoed(w.line));
    case W::unreadable: return QString::fromUtf8("carte : ligne incomprise ignorée : « %1 »").arg(echoed(w.line));
    case W::too_long:
        return QString::fromUtf8("carte : ligne de plus de %1 octets ignorée").arg(session::BoardDriver::longest_line);
    // Calls the session's echo directly because the local helper does not take its third argument.
    case W::board_error:
        // The board echoed what it quotes already: only what slipped past it is escaped here.
        return QString::fromUtf8("carte : erreur : %1").arg(q(session::echoed(w.line, 300, true)));
    case W::lost_bytes: return QString::fromUtf8("carte : octets perdus à la réception : %1").arg(echoed(w.line));
    case W::unexpected: return QString::fromUtf8("carte : ligne inattendue ignorée : « %1 »").arg(echoed(w.line));
    case W::input_dropped:
        return QString::fromUtf8("carte : %1 lignes non envoyées, la carte attendant une réponse").arg(w.number);
    }
    return QString::fromUtf8("carte : ligne inattendue");
}

QString BoardWords::cue_failure(session::BoardDriver::CueFailure why) const {
    using C = session::BoardDriver::CueFailure;
    switch (why) {
    case C::refused: return {};
    case C::no_answer_in_time: return QString::fromUtf8("la carte n'a pas reçu la réponse à temps");
    case C::answer_behind:
        return QString::fromUtf8("la carte a reçu plus de lignes qu'elle ne peut en garder avant la réponse");
    // Both get the same general words, as neither has a more precise cause to give.
    case C::input_ended:
    case C::other: return QString::fromUtf8("la carte l'a abandonné");
    }
    return {};
}

} // namespace window
