/*
 * Keeps one process-wide pointer to the message boxes, silent at first so that messages() can be
 * called before anything is installed.
 */
#include "common/ui/messages.h"

namespace bv::common::ui {
namespace {
class SilentMessages : public Messages {
public:
    void error(const QString &) override {}
    bool question(const QString &) override { return false; }
    Answer questionCancel(const QString &) override { return Answer::Cancel; }
    void info(const QString &) override {}
};
SilentMessages g_silent;
Messages *g_current = &g_silent;
} // namespace

Messages &messages() { return *g_current; }
// Only the address is kept: pass null before destroying an installed object.
void setMessages(Messages *m) { g_current = m ? m : &g_silent; }
} // namespace bv::common::ui
