/*
 * Words an errno in French through one switch, falling back on strerror for codes it does not
 * list. The number comes as an argument, so the caller must save errno before another call changes
 * it. What was reached alters the words for ENOENT, EACCES and EPERM only.
 */
#include "window/error_cause.h"

#include <cerrno>
#include <cstring>

namespace window {

std::string error_cause(int error_number, Reached reached) {
    switch (error_number) {
    case ENOENT:
        // A file is the last branch, so a new Reached value would get its words.
        return reached == Reached::socket        ? "aucune socket à cette adresse"
               : reached == Reached::serial_port ? "il n'existe pas"
                                                 : "aucun fichier ou dossier de ce nom";
    case EACCES:
    case EPERM:
        // The group that Debian gives serial ports.
        return reached == Reached::serial_port ? "accès refusé ; le groupe dialout donne ce droit"
                                               : "accès refusé";
    case EBUSY: return "il est déjà utilisé";
    case ENOTTY: return "ce n'est pas un port série";
    case ENXIO:
    case ENODEV: return "aucun appareil n'y est branché";
    case ENOSPC: return "plus de place sur le disque";
#ifdef EDQUOT
    // Some platforms lack EDQUOT, and the case would not compile there.
    case EDQUOT: return "quota de disque dépassé";
#endif
    case EROFS: return "système de fichiers en lecture seule";
    case EFBIG: return "fichier trop gros";
    case EISDIR: return "c'est un dossier";
    case ENOTDIR: return "un élément du chemin n'est pas un dossier";
    case ENAMETOOLONG: return "chemin trop long";
    case ELOOP: return "trop de liens symboliques";
    case EIO: return "erreur d'entrée-sortie";
    case ENOMEM: return "mémoire insuffisante";
    case ECONNREFUSED: return "connexion refusée";
    case ETIMEDOUT: return "pas de réponse";
    case EHOSTUNREACH: return "hôte injoignable";
    case ENETUNREACH: return "réseau injoignable";
    case ENOTSOCK: return "ce n'est pas une socket";
    // Kept from strerror, which would word 0 as a success.
    case 0: return "cause inconnue";
    default: {
        // EPIPE, for one, ends here. The return copies the text, which a later strerror call may
        // overwrite.
        const char* text = std::strerror(error_number);
        return text != nullptr && *text != '\0' ? text : "cause inconnue";
    }
    }
}

} // namespace window
