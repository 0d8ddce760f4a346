/*
 * Builds the updater's messages by handing L the English, Spanish and French wording, in that
 * order, and adding any variable part around the result. The functions share no state, and the
 * language is picked during each call, so a returned string keeps its wording even if the
 * interface language changes afterwards. Details passed in by callers are appended untranslated.
 */
#include "updater/texts.h"

#include "core/language.h"

namespace tidemark::updater::texts {

using core::L;

std::string latest_version() {
  return L("You already have the latest version", "Ya tienes la última versión",
           "Vous avez déjà la dernière version");
}

std::string alert_title(const std::string& version) {
  // Only the last word is translated, and its leading space belongs to the translated piece:
  // version "1.4.0" gives "Tidemark 1.4.0 available" in English.
  return std::string("Tidemark ") + version + L(" available", " disponible", " disponible");
}

std::string alert_text() {
  return L("Tap to update", "Toca para actualizar", "Touchez pour mettre à jour");
}

std::string busy() {
  return L("An update is already being installed", "Ya se está instalando una actualización",
           "Une mise à jour est déjà en cours d'installation");
}

std::string not_set_up(const std::string& detail) {
  // Each lead ends in a colon and a space, so the detail follows directly; an empty detail would
  // leave the sentence hanging on the colon.
  return L("The updater is not set up: ", "El actualizador no está configurado: ",
           "Le programme de mise à jour n'est pas configuré : ") +
         detail;
}

std::string unreachable(const std::string& detail) {
  return L("Could not reach the update server: ",
           "No se pudo contactar con el servidor de actualizaciones: ",
           "Impossible de joindre le serveur de mises à jour : ") +
         detail;
}

std::string http_status(long status) {
  // Status 404 reads "The update server answered with HTTP status 404". For a failed archive
  // download, http_failure passes this whole sentence to download_failed as its detail.
  return L("The update server answered with HTTP status ",
           "El servidor de actualizaciones respondió con el estado HTTP ",
           "Le serveur de mises à jour a répondu avec le statut HTTP ") +
         std::to_string(status);
}

std::string manifest_too_large() {
  return L("The update manifest is too large", "El manifiesto de actualización es demasiado grande",
           "Le manifeste de mise à jour est trop volumineux");
}

std::string manifest_invalid(const std::string& detail) {
  return L("The update manifest is not valid: ", "El manifiesto de actualización no es válido: ",
           "Le manifeste de mise à jour n'est pas valide : ") +
         detail;
}

std::string no_download(const std::string& platform) {
  return L("The new version has no download for this system: ",
           "La nueva versión no tiene descarga para este sistema: ",
           "La nouvelle version n'a pas de téléchargement pour ce système : ") +
         platform;
}

std::string download_failed(const std::string& detail) {
  return L("The update could not be downloaded: ", "No se pudo descargar la actualización: ",
           "Impossible de télécharger la mise à jour : ") +
         detail;
}

std::string bad_signature(const std::string& detail) {
  return L("The update's signature is not valid: ", "La firma de la actualización no es válida: ",
           "La signature de la mise à jour n'est pas valide : ") +
         detail;
}

std::string archive_refused(const std::string& detail) {
  return L("The update archive was refused: ", "Se rechazó el archivo de la actualización: ",
           "L'archive de la mise à jour a été refusée : ") +
         detail;
}

std::string install_failed(const std::string& detail) {
  return L("The update could not be installed: ", "No se pudo instalar la actualización: ",
           "Impossible d'installer la mise à jour : ") +
         detail;
}

std::string restart_failed(const std::string& detail) {
  // Kept apart from install_failed because the new files are already in place here, so the user
  // must not be told that the installation failed.
  return L("The update is installed, but the program could not restart: ",
           "La actualización está instalada, pero el programa no pudo reiniciarse: ",
           "La mise à jour est installée, mais le programme n'a pas pu redémarrer : ") +
         detail;
}

}  // namespace tidemark::updater::texts
