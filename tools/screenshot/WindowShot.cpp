// corvane-window-shot: saves pictures of the client's windows in their usual state.
//   corvane-window-shot --list
//   corvane-window-shot NAME FILE.png
//   corvane-window-shot --all FOLDER
#include "WindowShots.h"

#include "CorvaneResources.h"
#include "client/Skin.h"
#include "platform/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <map>
#include <memory>

namespace {

std::map<QString, windowshots::Maker>& registry()
{
    static std::map<QString, windowshots::Maker> makers;
    return makers;
}

bool save(const QString& name, const QString& file, QTextStream& err)
{
    const auto found = registry().find(name);
    if (found == registry().end()) {
        err << "no window named " << name << " (see --list)\n";
        return false;
    }
    std::unique_ptr<QWidget> window(found->second());
    if (!window) {
        err << "the window " << name << " could not be made\n";
        return false;
    }
    window->show();
    // Let queued start-up work and layouts settle before the picture is taken.
    QTest::qWait(300);
    const QPixmap picture = window->grab();
    window->close();
    if (picture.isNull() || !picture.save(file, "PNG")) {
        err << "cannot save " << name << " to " << file << "\n";
        return false;
    }
    return true;
}

} // namespace

windowshots::Registrar::Registrar(const char* name, Maker maker)
{
    registry().emplace(QString::fromUtf8(name), std::move(maker));
}

int main(int argc, char** argv)
{
    // Pictures are taken offscreen unless a display was asked for explicitly.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows read and write per-user files: keep them away from the user's own.
    QTemporaryDir home;
    if (qEnvironmentVariableIsEmpty("CORVANE_SHOT_KEEP_HOME") && home.isValid()) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/data")));
    }
    QApplication app(argc, argv);
    // Qt's own texts (buttons, network errors) as the client shows them.
    platform::loadQtTranslations();
    initCorvaneResources();
    applyClientSkin(app);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 1 && args.first() == QStringLiteral("--list")) {
        for (const auto& entry : registry())
            out << entry.first << "\n";
        return 0;
    }
    if (args.size() == 2 && args.first() == QStringLiteral("--all")) {
        QDir().mkpath(args.at(1));
        bool allSaved = true;
        for (const auto& entry : registry())
            allSaved =
                save(entry.first, QDir(args.at(1)).filePath(entry.first + QStringLiteral(".png")), err) && allSaved;
        return allSaved ? 0 : 1;
    }
    if (args.size() == 2)
        return save(args.at(0), args.at(1), err) ? 0 : 1;
    err << "usage: corvane-window-shot --list | NAME FILE.png | --all FOLDER\n";
    return 2;
}
