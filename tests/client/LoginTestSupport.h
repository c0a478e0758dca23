#pragma once

// What the login tests share: the simulated service with a seed of their choosing, the client's start-up
// in the test's own folders, a watch that answers the modal windows that come up, and the log's lines.

#include "SimulatedService.h"

#include "public/ClientState.h"
#include "public/TextFile.h"
#include "support/ClientLog.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace logintest {

inline QJsonObject demoSeed()
{
    QFile file(qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools/demo-seed.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A simulated service on a loopback port with the demo seed, changed as the test says.
inline std::unique_ptr<SimulatedService> startService(const QJsonObject& changes = {})
{
    QJsonObject seed = demoSeed();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        seed.insert(it.key(), it.value());
    auto sim = std::make_unique<SimulatedService>();
    QString error;
    if (!sim->loadSeed(seed, qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools"), &error) ||
        sim->listen() == 0) {
        qWarning("the simulated service did not start: %s", qPrintable(error));
        return nullptr;
    }
    return sim;
}

inline QString serverText(const SimulatedService& sim)
{
    return QStringLiteral("127.0.0.1:%1").arg(sim.port());
}

inline QStringList logMessages(const QString& tag)
{
    QStringList messages;
    for (const auto& [lineTag, message] : testsupport::clientLogLines()) {
        if (lineTag == tag)
            messages.append(message);
    }
    return messages;
}

// Runs an action on every new modal window of the given class that comes up while the watch lives; an
// action that returns false is tried again on the next poll.
class ModalWatch
{
public:
    using Action = std::function<bool(QWidget*)>;

    void on(const char* className, Action action) { m_actions.append({className, std::move(action)}); }

    ModalWatch()
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == m_last || !modal->isVisible())
                return;
            for (const auto& [className, action] : m_actions) {
                if (modal->inherits(className)) {
                    if (action(modal)) {
                        m_last = modal;
                        seen.append(QString::fromLatin1(className));
                    }
                    return;
                }
            }
        });
        m_poll.start(5);
    }

    QStringList seen;

private:
    QTimer m_poll;
    QPointer<QWidget> m_last;
    QList<QPair<const char*, Action>> m_actions;
};

// Presses the visible button with that text in a window.
inline bool pressButton(QWidget* window, const QString& text)
{
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace logintest
