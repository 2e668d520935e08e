#pragma once
// The goods window "商品资料": the catalogue with its category filter, the
// edit panel and the photo box; also the goods picker of the sale history.

#include "server/desk/deskwidgets.h"
#include "server/desk/core/goodseditor.h"

#include <QDialog>
#include <QLabel>
#include <optional>
#include <utility>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

namespace bv::server::data { class DataSet; class DataSetModel; class GoodsTable; }

namespace bv::server::desk {

class RecordGrid;

// The photo box: shows a picture centred and scaled down to fit (never
// enlarged), or its caption when there is none; reports double clicks.
class PhotoBox : public QLabel {
    Q_OBJECT
public:
    explicit PhotoBox(QWidget *parent = nullptr);
    void setPhoto(const QImage &image);
    bool hasPhoto() const { return !m_image.isNull(); }
    QSize shownSize() const; // size of the picture as drawn
signals:
    void doubleClicked();
protected:
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
private:
    void redraw();
    QImage m_image;
};

class GoodsWindow : public QDialog {
    Q_OBJECT
public:
    // goods: the Goods data set; table: the desk's writer of the Goods table.
    GoodsWindow(bv::server::data::DataSet &goods, bv::server::data::GoodsTable &table, QWidget *parent = nullptr);

    GoodsEditor &editor() { return m_editor; }

    // "商品管理": the catalogue, modally.
    void showCatalogue();
    // The sale history's goods picker: name and GID of the goods chosen
    // with "选择" (or a double click), nullopt when closed otherwise.
    std::optional<std::pair<QString, QString>> pickGoods();

    // Whether customers may order ("是否启用商品销售"): with goods in the
    // catalogue and ordering off, the window says so and where to switch
    // it on (labSaleOff), so a desk is not left wondering why customers are
    // refused. On until told otherwise.
    void setOrderingOn(bool on);

    // Replace the file dialogs (tests).
    void setFileChooser(FileChooser chooser) { m_exportChooser = std::move(chooser); }
    void setPhotoChooser(FileChooser chooser) { m_photoChooser = std::move(chooser); }

    // The category filter's buttons, "全部商品" first, then the categories
    // in the catalogue's order.
    const QList<QRadioButton *> &categoryButtons() const { return m_categoryButtons; }

public slots:
    void done(int r) override; // every way of closing runs the close check

private:
    void actAddExecute();
    void actEditExecute();
    void actDeleteExecute();
    void actCancelExecute();
    void actSaveExecute();
    void actExcelExecute();
    void actSelectExecute();
    void actRefillExecute();
    void imgPhotoDblClick();
    void dseGoodsDataChange();
    void updateActions();
    void updateSaleNotice();
    void setField(const QString &field, const QVariant &value);

    bv::server::data::DataSet &m_goods;
    GoodsEditor m_editor;
    bv::server::data::DataSetModel *m_model = nullptr;
    FileChooser m_exportChooser;
    FileChooser m_photoChooser;
    QByteArray m_shownPhoto;
    bool m_loading = false;
    bool m_orderingOn = true;
    QList<QRadioButton *> m_categoryButtons; // "全部商品" first

    QAction *m_actAdd = nullptr;
    QAction *m_actEdit = nullptr;
    QAction *m_actDelete = nullptr;
    QAction *m_actCancel = nullptr;
    QAction *m_actSave = nullptr;
    QAction *m_actExcel = nullptr;
    QAction *m_actSelect = nullptr;
    QAction *m_actClose = nullptr;
    QAction *m_actRefill = nullptr;
    RecordGrid *m_dbgGoods = nullptr;
    QWidget *m_panEdit = nullptr;
    QComboBox *m_dbcbxType = nullptr;
    QLineEdit *m_dbedtName = nullptr;
    QLineEdit *m_dbedtPrice = nullptr;
    QComboBox *m_dbcbxUnit = nullptr;
    QCheckBox *m_cbxHide = nullptr;
    QCheckBox *m_cbxSoldOut = nullptr;
    QLineEdit *m_dbedtStock = nullptr;    // GSTOCK: blank = not counted
    QLineEdit *m_dbedtLowStock = nullptr; // GLOWSTOCK: blank = no warning
    PhotoBox *m_imgPhoto = nullptr;
    QLabel *m_labSaleOff = nullptr;
};

} // namespace bv::server::desk
