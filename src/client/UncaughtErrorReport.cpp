/*
 * Turns an error that escaped a handler into text, logs it as a warning without quotes, and shows
 * it in a blocking critical message box titled with the program's name. The program's own error
 * type supplies its message; any other std::exception supplies its what() text, read as UTF-8.
 */
#include "client/UncaughtErrorReport.h"

#include "client/SessionDialogs.h"

#include "public/ClientState.h"
#include "public/Errors.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>

Q_LOGGING_CATEGORY(lcUncaught, "corvane.uncaught")

namespace {

void showError(const QString& message)
{
    qCWarning(lcUncaught).noquote() << message;
    QMessageBox box(QMessageBox::Critical, branding().appName, message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("uncaughtErrorBox"));
    // Read before anything else: the end of the session it came from does not close it.
    SessionDialogs::outlivesSessions(&box);
    box.exec();
}

} // namespace

void reportUncaughtError(const std::exception& error)
{
    // The cast also succeeds for any type derived from the program's error type.
    if (const auto* ours = dynamic_cast<const CorvaneError*>(&error))
        showError(ours->message());
    else
        showError(QString::fromUtf8(error.what()));
}

void reportUnknownError()
{
    showError(QStringLiteral("未知错误"));
}
