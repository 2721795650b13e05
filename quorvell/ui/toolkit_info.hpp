#pragma once

// What the about badge says about the toolkit the window is built with.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quorvell::ui {

class ToolkitInfo : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Toolkit)
    QML_SINGLETON
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
public:
    using QObject::QObject;
    static QString name() { return QStringLiteral("Qt"); }
    // The library the program runs with, which may be newer than the headers.
    static QString version() { return QString::fromLatin1(qVersion()); }
};

}  // namespace quorvell::ui
