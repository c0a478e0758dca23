#pragma once

// Validates request bodies against the service's schema with xmllint: the operation element of each
// envelope's Body is written to a file of its own and checked against tools/wsdl/OZDesktop.xsd.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace schemacheck {

// The Body's single child of a SOAP envelope as a document of its own; empty when there is none.
inline QByteArray operationElement(const QByteArray& envelope)
{
    QXmlStreamReader r(envelope);
    QByteArray out;
    QXmlStreamWriter w(&out);
    int depth = 0;
    bool inBody = false;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (!inBody) {
                inBody = r.name() == QLatin1String("Body");
                continue;
            }
            if (depth == 0)
                w.writeStartDocument();
            ++depth;
            w.writeStartElement(r.namespaceUri().toString(), r.name().toString());
            for (const QXmlStreamAttribute& a : r.attributes())
                w.writeAttribute(a);
        } else if (r.isCharacters() && depth > 0) {
            w.writeCharacters(r.text().toString());
        } else if (r.isEndElement() && depth > 0) {
            w.writeEndElement();
            if (--depth == 0) {
                w.writeEndDocument();
                return out;
            }
        }
    }
    return {};
}

inline QString schemaFile()
{
    return qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tools/wsdl/OZDesktop.xsd");
}

// Empty when every body validates; else xmllint's report (or why it could not run).
inline QString validate(const QList<QByteArray>& envelopes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xmllint")).isEmpty())
        return QStringLiteral("xmllint is not installed (package libxml2-utils)");
    QTemporaryDir dir;
    QStringList args{QStringLiteral("--noout"), QStringLiteral("--schema"), schemaFile()};
    for (qsizetype i = 0; i < envelopes.size(); ++i) {
        const QByteArray element = operationElement(envelopes[i]);
        if (element.isEmpty())
            return QStringLiteral("request %1 has no operation element:\n%2")
                .arg(i)
                .arg(QString::fromUtf8(envelopes[i]));
        QFile f(dir.filePath(QStringLiteral("request%1.xml").arg(i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(element) != element.size())
            return QStringLiteral("cannot write %1").arg(f.fileName());
        args.append(f.fileName());
    }
    if (envelopes.isEmpty())
        return {};
    QProcess xmllint;
    xmllint.setProcessChannelMode(QProcess::MergedChannels);
    xmllint.start(QStringLiteral("xmllint"), args);
    if (!xmllint.waitForFinished(60000))
        return QStringLiteral("xmllint did not finish");
    if (xmllint.exitStatus() == QProcess::NormalExit && xmllint.exitCode() == 0)
        return {};
    return QString::fromUtf8(xmllint.readAll());
}

} // namespace schemacheck
