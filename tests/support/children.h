#pragma once
// Reaching a window's widgets, actions and timers the way people and the
// glossary name them: by objectName. A name the window no longer carries
// ends the suite at once with the name, instead of a null pointer crashing
// somewhere later.

#include <QObject>
#include <QString>

namespace bv::test {

template <typename T>
T *child(const QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s named %s", qPrintable(parent->objectName()),
               T::staticMetaObject.className(), name);
    return found;
}

} // namespace bv::test
