#include "platform/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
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
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        qCWarning(lcTranslations).noquote() << "Qt's Chinese translations not found in" << folder;
        delete translator;
        return false;
    }
    return true;
}

QString networkErrorText(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 400)
        return reply.errorString();
    return QCoreApplication::translate("QNetworkReply", "Error transferring %1 - server replied: %2")
        .arg(reply.url().toString(), reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

} // namespace platform
