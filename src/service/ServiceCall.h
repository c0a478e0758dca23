#pragma once

// The modal service call runner: a window names an operation, hands over its inputs as name=value lines
// (list inputs as objects) and an output list, and gets back the error text, empty on success. The call
// runs on a worker thread behind a small waiting dialog; see ServiceCallDialog.h.

#include "service/OZDesktopTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

class SoapTransport;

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
// sid and loginUserName stand for the session globals, serverUrl for the endpoint. Raises the conversion,
// lookup, transport or fault error; output lines written before the error stay in output. An unknown
// method does nothing.
void runServiceOperation(const QString& method, const CallValues& input, CallValues& output, const QString& sid,
                         const QString& loginUserName, const QString& serverUrl, SoapTransport* http);

// Must be called on the user-interface thread; returns when the waiting dialog has closed, or at once when
// the user cancels (the abandoned call's late result is discarded).
QString runServiceCall(const QString& method, const CallValues& inputValues, CallValues& outputValues,
                       const QString& caption, bool canCancel);
QString runServiceCall(const QString& method, const CallValues& inputValues, CallValues& outputValues,
                       const QString& caption, bool canCancel, bool& cancelledByUser);
