// The French causes of failed system calls: the words that depend on what was
// reached, and an errno without French words of its own.

#include "window/error_cause.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using window::error_cause;
using window::Reached;

TEST(ErrorCause, WordsEachCauseAfterWhatWasReached) {
    const struct {
        const char* name;
        int error_number;
        Reached reached;
        const char* cause;
    } cases[] = {
        {"missing_file", ENOENT, Reached::file, "aucun fichier ou dossier de ce nom"},
        {"missing_serial_port", ENOENT, Reached::serial_port, "il n'existe pas"},
        {"missing_socket", ENOENT, Reached::socket, "aucune socket à cette adresse"},
        {"file_refused", EACCES, Reached::file, "accès refusé"},
        {"file_not_permitted", EPERM, Reached::file, "accès refusé"},
        {"serial_port_refused", EACCES, Reached::serial_port,
         "accès refusé ; le groupe dialout donne ce droit"},
        {"no_serial_port", ENOTTY, Reached::serial_port, "ce n'est pas un port série"},
        {"nothing_plugged_in", ENXIO, Reached::serial_port, "aucun appareil n'y est branché"},
        {"full_disk", ENOSPC, Reached::file, "plus de place sur le disque"},
        {"a_folder", EISDIR, Reached::file, "c'est un dossier"},
        {"refused_connection", ECONNREFUSED, Reached::socket, "connexion refusée"},
        {"no_cause", 0, Reached::file, "cause inconnue"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_cause(c.error_number, c.reached), c.cause) << c.name;
}

// The system's own words, in the user's language, rather than nothing.
TEST(ErrorCause, LeavesTheRestToTheSystem) {
    EXPECT_EQ(error_cause(EPIPE), std::strerror(EPIPE));
}

} // namespace
