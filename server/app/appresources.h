#pragma once
// The desk's icons are compiled into bv_server_app, a static library: its
// resources are registered by hand before the first window looks them up.
// Q_INIT_RESOURCE declares the registering function where it is used, so it
// stays outside any namespace.

#include <QtGlobal>

inline void initAppResources()
{
    Q_INIT_RESOURCE(app);
}
