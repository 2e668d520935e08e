/*
 * Runs desk actions so that a std::exception ends in the error box and a false result, and tests
 * whether a data set has rows.
 */
#include "server/desk/core/deskcore.h"

#include "common/ui/messages.h"
#include "server/data/database.h"
#include "server/data/dataset.h"

#include <exception>

namespace bv::server::desk {

bool guarded(const std::function<void()> &action)
{
    try {
        action();
        return true;
    } catch (const bv::server::data::DbError &e) {
        bv::common::ui::messages().error(e.deskText());
    } catch (const std::exception &e) {
        bv::common::ui::messages().error(QString::fromUtf8(e.what()));
    }
    return false;
}

bool hasRows(const bv::server::data::DataSet &ds)
{
    // isOpen() is asked first, so isEmpty() is not called on a closed data set.
    return ds.isOpen() && !ds.isEmpty();
}

} // namespace bv::server::desk
