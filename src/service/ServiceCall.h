#pragma once

// The service calls that windows make by operation name: a window names an operation, hands over its
// inputs as name=value lines (list inputs as objects), and gets back the output lines and objects and the
// error text, empty on success. The client runs them behind a waiting dialog (client/ServiceCallDialog.h).

#include "service/OZDesktopTypes.h"
#include "service/SoapTransport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <variant>

// A string list whose lines may each carry one object: a string list (a list input) or a record the
// service returned. Records are shared, so a caller keeps one by copying its pointer and frees the rest
// by dropping the list.
class CallValues
{
public:
    using Object = std::variant<std::monostate, QStringList, std::shared_ptr<OZVM>, std::shared_ptr<OZApplyVM>,
                                std::shared_ptr<OZOS>>;

    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.isEmpty(); }
    QString text(int index) const { return m_lines.at(index).text; }
    const Object& object(int index) const { return m_lines.at(index).object; }
    // The lines' texts, in order.
    QStringList lines() const;

    int add(const QString& text);
    int addObject(const QString& text, Object object);
    void append(const CallValues& other);
    void append(CallValues&& other);
    void clear() { m_lines.clear(); }

    // The first line whose text equals text without regard to case; -1 when none does.
    int indexOf(const QString& text) const;
    // The text after the first "=" of the first line whose name equals name without regard to case; empty
    // when no line carries the name.
    QString value(const QString& name) const;

    // The string list carried by a line; null when the line carries none.
    const QStringList* listObject(int index) const { return std::get_if<QStringList>(&m_lines.at(index).object); }
    // The record of the given type carried by a line; null when the line carries another object or none.
    template <typename Record> std::shared_ptr<Record> record(int index) const
    {
        const auto* held = std::get_if<std::shared_ptr<Record>>(&m_lines.at(index).object);
        return held ? *held : nullptr;
    }

private:
    struct Line
    {
        QString text;
        Object object;
    };
    QList<Line> m_lines;
};

// Runs one operation of the call table (see the .cpp) through the given transport, on the calling thread.
// sid and loginUserName are the session's, serverUrl the endpoint. Raises the conversion, lookup, transport
// or fault error; output lines written before the error stay in output. An unknown method does nothing.
void runServiceOperation(const QString& method, const CallValues& input, CallValues& output, const QString& sid,
                         const QString& loginUserName, const QString& serverUrl, SoapTransport* http);

// The power operations of "PowerVM", by the numbers the service takes and its input line "powerFlag=N"
// carries; a restore goes to RevertVM.
enum class PowerOperation : int {
    ShutDown = 0,
    PowerOn = 1,
    Restart = 2,
    PowerOff = 3,
    PowerOffAndRestart = 4,
    Restore = 2000,
};

// What the caller of a call running elsewhere may know of it before it ends.
struct ServiceCallProgress
{
    // The request of an operation that changes something has started to go out: the service may carry it out.
    std::atomic<bool> changingRequestSent{false};
};

// One call as a value: everything it reads, copied before it runs, so that it may run on any thread.
struct ServiceCallRequest
{
    QString method;
    CallValues input;
    QString sessionId;
    QString loginUserName;
    QString serverUrl;
    SoapTransport::Options transport;
    // Told how far the call got; none: nobody asks.
    std::shared_ptr<ServiceCallProgress> progress;
};

// What one call gave back: its output lines and objects, and its error text (empty on success).
struct ServiceCallOutcome
{
    CallValues output;
    QString errorMessage;
    // Its user cancelled it; a call given up before it ended has neither output nor error text.
    bool cancelled = false;
    // The call changes something, its request went out and no answer says what became of it (the answer was
    // lost or broken, or the call was given up): the service may have carried it out.
    bool mayHaveActed = false;
};

// Runs the call on the calling thread through a transport of its own with the request's settings.
ServiceCallOutcome callService(const ServiceCallRequest& request);
