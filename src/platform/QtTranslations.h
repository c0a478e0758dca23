#pragma once

// Qt's own texts that reach the user (standard buttons, file errors, the file dialog, the
// context menus of text boxes) in Simplified Chinese, the language of every text our programs show.
class QString;

namespace platform {

// Installs Qt's Simplified Chinese translations into the running application. Call it once, after the
// application object exists and before the first window. Returns false, leaving Qt's texts in English,
// when they are not installed (Debian: qt6-translations-l10n).
bool loadQtTranslations();

} // namespace platform
