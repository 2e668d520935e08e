#pragma once
// Exact money, as the CURRENCY columns store it.

#include <QMetaType>
#include <QString>

#include <optional>

namespace bv::server::data {

// Exact money: ten-thousandths of a yuan.
struct Money {
    qint64 units = 0; // 1 yuan = 10000 units
    static Money fromYuan(double y);                 // rounded to 4 places
    static std::optional<Money> parse(const QString &text); // "2.5", "-3", "0.0001"
    QString toString() const;                        // shortest decimal: "2.5", "3", "0.0001"
    double toDouble() const { return units / 10000.0; }
    Money operator*(qint64 n) const { return {units * n}; }
    Money operator+(Money o) const { return {units + o.units}; }
    bool operator==(const Money &) const = default;
};

} // namespace bv::server::data

Q_DECLARE_METATYPE(bv::server::data::Money)
