#pragma once

// Qt's own texts that reach the user (standard buttons, network and file errors, the file dialog, the
// context menus of text boxes) in Simplified Chinese, the language of every text our programs show.
class QNetworkReply;
class QString;

namespace platform {

// Installs Qt's Simplified Chinese translations into the running application. Call it once, after the
// application object exists and before the first window. Returns false, leaving Qt's texts in English,
// when they are not installed (Debian: qt6-translations-l10n).
bool loadQtTranslations();

// A failed reply's error text as the user reads it. Qt marks its text for an error answer of an HTTP server
// ("Error transferring %1 - server replied: %2") for translation but never translates it; this does.
QString networkErrorText(const QNetworkReply& reply);

} // namespace platform
