#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace testsupport {

// Accepts every message box that comes up while it lives and keeps the text of the last one, so a test can
// run code that reports an error in a modal box.
class MessageBoxAnswerer
{
public:
    MessageBoxAnswerer()
    {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                m_lastText = box->text();
                box->accept();
            }
        });
        m_poll.start(5);
    }

    QString lastText() const { return m_lastText; }

private:
    QTimer m_poll;
    QString m_lastText;
};

} // namespace testsupport
