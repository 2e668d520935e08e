// BellVoiceServer: the front-desk program.
#include "server/app/serverprogram.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Qt's own options are already removed; mid(1) drops the program name.
    return bv::server::app::runServer(app.arguments().mid(1));
}
