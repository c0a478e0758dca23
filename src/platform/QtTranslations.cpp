/*
 * Loads Qt's Simplified Chinese catalogue from the Qt installation's translations folder into a
 * translator owned by the application object, then installs it; on failure it logs a warning and
 * returns false.
 */
#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcTranslations, "corvane.translations")

namespace platform {

bool loadQtTranslations()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return false;
    // Widgets, network and core texts are all in the qtbase catalogue.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Parented to the application, so on success it lives as long as the application does; on
    // failure it is deleted at once.
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslations).noquote() << "Qt's Chinese translations not found in" << folder;
        delete translator;
        return false;
    }
    return true;
}

} // namespace platform
