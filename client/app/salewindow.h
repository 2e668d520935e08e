#pragma once
// The order window: category buttons, the goods of the chosen category in a
// grid with footers, and beside it the detail panel with the photo, the
// price, the count and remark boxes and "购买". Created once; the catalogue
// lives in the client core, so the list outlives the window.

#include "client/core/clientcore.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QImage>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTableView;

namespace bv::client {

// A catalogue photo as a picture: a Windows bitmap. nullopt when the bytes
// are not one (empty bytes are no picture, not an error).
std::optional<QImage> decodeBitmap(const QByteArray &bytes);

// The goods rows of the catalogue, three columns: name, price, unit.
class GoodsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GoodsModel(GoodsCatalog &catalog, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void reload();

private:
    GoodsCatalog &m_catalog;
};

class SaleWindow : public QDialog {
    Q_OBJECT
public:
    SaleWindow(ClientCore &core, QWidget *parent = nullptr);

    GoodsModel *model() const { return m_model; }
    // The picture now in the photo box (null when it shows "无图片").
    QImage picture() const { return m_picture; }

    // Handlers.
    void formShow();
    void rbnYLClick(QRadioButton *sender);
    void dseGoodsDataChange();
    void dseGoodsPhotoDataChange();
    void btnSaleClick();

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setPicture(const QImage &image);
    void onGoodsReset();

    ClientCore &m_core;
    GoodsModel *m_model;
    QImage m_picture;

    // The widgets used after construction. The categories are rbnYL
    // (饮料), rbnFS, rbnXY, rbnDK, rbnKC and rbnQT (其它), left to right.
    QRadioButton *m_rbnYL = nullptr;
    QTableView *m_dbgGoods = nullptr;
    QLabel *m_labFooterCount = nullptr;   // number of rows
    QFrame *m_panDetail = nullptr;        // in front of "未找到商品"
    QLabel *m_imgPhoto = nullptr;         // in front of "无图片"
    QLabel *m_labName = nullptr;
    QLabel *m_labPrice = nullptr;
    QLineEdit *m_edtCount = nullptr;
    QLineEdit *m_edtRemark = nullptr;
};

} // namespace bv::client
