#pragma once
// What the phone page shows, read from the database as the desk's lists
// have it: today's calls and today's open orders (neither confirmed nor
// refused), newest first, the orders' goods looked up in the catalogue as
// the desk's lists do. Each row is a small JSON object; amounts and prices
// are decimal text ("2.5"), times "yyyy-MM-dd HH:mm:ss". Throws DbError.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace bv::server::data { class Database; }

namespace bv::server::phone {

class PhoneState {
public:
    // At most this many rows of each list, the newest.
    static constexpr int kMaxRows = 200;

    explicit PhoneState(bv::server::data::Database &db) : m_db(db) {}

    // {"id", "machine", "kind", "time", "open", "by", "reply", "takenTime"}
    // ("by", "reply" and "takenTime" empty while open or not known)
    QJsonArray todaysCalls() const;
    // {"id", "machine", "goods", "count", "unit", "price", "amount", "remark", "time"}
    QJsonArray openOrders() const;
    // One call or one order by its record number, whatever day or state.
    std::optional<QJsonObject> call(const QString &cid) const;
    std::optional<QJsonObject> order(const QString &sid) const;

private:
    QJsonArray calls(const QString &where, const QVariantList &params, int limit) const;
    QJsonArray orders(const QString &where, const QVariantList &params, int limit) const;

    bv::server::data::Database &m_db;
};

} // namespace bv::server::phone
