/*
 * Shows the core's goods catalogue as a grid with a detail panel and turns the current row into an
 * order. Choosing a category hands its caption to the catalogue; the catalogue answers through
 * signals, which reset the grid's model and refill the panel and the photo. The current row is
 * shared state kept in the catalogue: moving in the grid writes it there, and goodsDataChange
 * moves the grid to it. Neither the model nor the window copies the rows, so the core must outlive
 * both.
 */
#include "client/app/salewindow.h"

#include "client/core/clienttext.h"
#include "common/ui/messages.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>

namespace bv::client {

// Callers test the optional before the image: a null QImage inside a filled optional means there
// is no picture, while nullopt means the bytes could not be decoded. Empty bytes are sorted out
// first because fromData would give a null image for them as well.
std::optional<QImage> decodeBitmap(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QImage();
    QImage img = QImage::fromData(bytes, "BMP");
    if (img.isNull())
        return std::nullopt;
    return img;
}

// ---- goods model ---------------------------------------------------------

GoodsModel::GoodsModel(GoodsCatalog &catalog, QObject *parent)
    : QAbstractTableModel(parent), m_catalog(catalog)
{
}

int GoodsModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent must give 0; only the root has rows.
    return parent.isValid() ? 0 : int(m_catalog.rows().size());
}

int GoodsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant GoodsModel::data(const QModelIndex &index, int role) const
{
    // The rows belong to the catalogue and could shrink before reload is called. With 3 rows left,
    // an index for row 3 gives an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= m_catalog.rows().size())
        return {};
    const GoodsRow &r = m_catalog.rows().at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0: return r.gname;
        case 1: return r.price;
        case 2: return r.gunit;
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant GoodsModel::headerData(int section, Qt::Orientation o, int role) const
{
    // The vertical header gets no text or row numbers, which is why the window can make it a strip
    // of 12 pixels.
    if (o != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole) {
        switch (section) {
        case 0: return QStringLiteral("商品名称");
        case 1: return QStringLiteral("价格");
        case 2: return QStringLiteral("单位");
        }
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

// Nothing is fetched here, as data reads the catalogue directly. The pair makes attached views ask
// for counts and cells again and drop their selection and current index, so the grid has no
// current row until dseGoodsDataChange sets one.
void GoodsModel::reload()
{
    beginResetModel();
    endResetModel();
}

// ---- window ----------------------------------------------------------------

namespace {
constexpr int kSaleTopBar = 28;
constexpr int kDetailWidth = 168;
constexpr int kWidth = 434;
constexpr int kHeight = 324;
constexpr int kFooter = 20;
} // namespace

// Lays everything out at fixed positions and connects the catalogue's signals last. No category is
// chosen here, so no goods are requested until the window is first shown.
SaleWindow::SaleWindow(ClientCore &core, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::CustomizeWindowHint),
      m_core(core), m_model(new GoodsModel(core.catalog(), this))
{
    setObjectName(QStringLiteral("frmSale"));
    setWindowTitle(QStringLiteral("购买商品"));
    setFixedSize(kWidth, kHeight);

    // Top bar: the label and the six categories.
    auto *top = new QFrame(this);
    top->setGeometry(0, 0, kWidth, kSaleTopBar);
    top->setFrameShape(QFrame::StyledPanel);
    auto *labCat = new QLabel(QStringLiteral("请选择商品分类："), top);
    QFont bold = labCat->font();
    bold.setBold(true);
    labCat->setFont(bold);
    labCat->adjustSize();
    labCat->move(6, (kSaleTopBar - labCat->height()) / 2);
    auto *group = new QButtonGroup(this);
    QRadioButton *first = nullptr;
    int x = labCat->geometry().right() + 6;
    // Names and captions are paired by position and the loop counts the captions, so a new
    // category needs an entry in both.
    const char *names[] = {"rbnYL", "rbnFS", "rbnXY", "rbnDK", "rbnKC", "rbnQT"};
    const QStringList captions = {QStringLiteral("饮料"), QStringLiteral("副食"), QStringLiteral("香烟"),
                                  QStringLiteral("点卡"), QStringLiteral("快餐"), QStringLiteral("其它")};
    for (int i = 0; i < captions.size(); ++i) {
        auto *b = new QRadioButton(captions.at(i), top);
        b->setObjectName(QString::fromLatin1(names[i]));
        b->adjustSize();
        b->move(x, (kSaleTopBar - b->height()) / 2);
        x += b->width() + 4;
        group->addButton(b);
        if (!first)
            first = b;
        // Choosing a button that was not chosen loads its category.
        connect(b, &QRadioButton::toggled, this, [this, b](bool on) {
            // A switch toggles two buttons, the one left and the one chosen. Only the chosen one
            // passes, so a switch makes one request.
            if (on)
                rbnYLClick(b);
        });
    }
    m_rbnYL = first;

    // Goods grid with its footer row.
    const int gridWidth = kWidth - kDetailWidth;
    // The grid is 434 - 168 = 266 pixels wide. The row header and columns take 12 + 150 + 40 + 40
    // = 242 of them, leaving 24 for the frame and the vertical scroll bar.
    m_dbgGoods = new QTableView(this);
    m_dbgGoods->setObjectName(QStringLiteral("dbgGoods"));
    m_dbgGoods->setGeometry(0, kSaleTopBar, gridWidth, kHeight - kSaleTopBar - kFooter);
    m_dbgGoods->setModel(m_model);
    m_dbgGoods->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dbgGoods->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_dbgGoods->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dbgGoods->verticalHeader()->setDefaultSectionSize(20);
    m_dbgGoods->verticalHeader()->setFixedWidth(12);
    m_dbgGoods->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_dbgGoods->horizontalHeader()->setHighlightSections(false);
    m_dbgGoods->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_dbgGoods->setColumnWidth(0, 150);
    m_dbgGoods->setColumnWidth(1, 40);
    m_dbgGoods->setColumnWidth(2, 40);
    m_dbgGoods->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // setModel creates the selection model, so this connection has to come after it. An invalid
    // index means the grid has no current row; it is not passed on, and the catalogue keeps its
    // own.
    connect(m_dbgGoods->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                if (cur.isValid())
                    m_core.catalog().setCurrentRow(cur.row());
            });

    auto *footer = new QFrame(this);
    footer->setGeometry(0, kHeight - kFooter, gridWidth, kFooter);
    footer->setFrameShape(QFrame::StyledPanel);
    footer->setAutoFillBackground(true);
    // The footer repeats the grid's columns by hand: 12 for the row header and 1 for the frame.
    // The count starts at 13 + 190 + 2 = 205, inside the unit column, where 190 is the first two
    // widths (150 + 40). A change to the column widths must be made here too.
    const int colLeft = 12 + 1;
    auto *labFooterText = new QLabel(QStringLiteral("共计"), footer);
    labFooterText->setObjectName(QStringLiteral("labFooterText"));
    labFooterText->setGeometry(colLeft + 4, 1, 150 - 8, kFooter - 2);
    m_labFooterCount = new QLabel(QStringLiteral("0"), footer);
    m_labFooterCount->setObjectName(QStringLiteral("labFooterCount"));
    m_labFooterCount->setGeometry(colLeft + 190 + 2, 1, 40 - 6, kFooter - 2);
    m_labFooterCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Right-hand area: "未找到商品" behind the detail panel.
    auto *labNoGoods = new QLabel(QStringLiteral("未找到商品"), this);
    labNoGoods->setObjectName(QStringLiteral("labNoGoods"));
    labNoGoods->setGeometry(gridWidth, kSaleTopBar, kDetailWidth, kHeight - kSaleTopBar);
    labNoGoods->setAlignment(Qt::AlignCenter);
    m_panDetail = new QFrame(this);
    m_panDetail->setObjectName(QStringLiteral("panDetail"));
    m_panDetail->setGeometry(gridWidth, kSaleTopBar, kDetailWidth, kHeight - kSaleTopBar);
    // Without a background of its own the panel would let the label behind it show through. Hiding
    // the panel is what brings that label into view.
    m_panDetail->setAutoFillBackground(true);

    auto *panPhoto = new QFrame(m_panDetail);
    panPhoto->setObjectName(QStringLiteral("panPhoto"));
    panPhoto->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panPhoto->setGeometry((kDetailWidth - 129) / 2, 6, 129, 133);
    auto *labNoPhoto = new QLabel(QStringLiteral("无图片"), panPhoto);
    labNoPhoto->setObjectName(QStringLiteral("labNoPhoto"));
    labNoPhoto->setGeometry(0, 0, 129, 133);
    labNoPhoto->setAlignment(Qt::AlignCenter);
    m_imgPhoto = new QLabel(panPhoto);
    m_imgPhoto->setObjectName(QStringLiteral("imgPhoto"));
    m_imgPhoto->setGeometry(3, 3, 123, 127);
    m_imgPhoto->setAlignment(Qt::AlignCenter);
    // Stays hidden until setPicture receives a picture, so "无图片" is what shows at first.
    m_imgPhoto->hide();

    // The captions are children of the panel, so they vanish with it when there is no current row.
    auto caption = [this](const QString &text, int y) {
        auto *l = new QLabel(text, m_panDetail);
        l->setGeometry(8, y, 40, 22);
        return l;
    };
    caption(QStringLiteral("名称："), 146);
    m_labName = new QLabel(m_panDetail);
    m_labName->setObjectName(QStringLiteral("labName"));
    m_labName->setGeometry(46, 146, kDetailWidth - 54, 22);
    m_labName->setAlignment(Qt::AlignCenter);
    caption(QStringLiteral("价格："), 170);
    m_labPrice = new QLabel(m_panDetail);
    m_labPrice->setObjectName(QStringLiteral("labPrice"));
    m_labPrice->setGeometry(46, 170, kDetailWidth - 54, 22);
    m_labPrice->setAlignment(Qt::AlignCenter);
    QPalette navy = m_labPrice->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    m_labPrice->setPalette(navy);
    caption(QStringLiteral("数量："), 196);
    m_edtCount = new QLineEdit(QStringLiteral("1"), m_panDetail);
    m_edtCount->setObjectName(QStringLiteral("edtCount"));
    m_edtCount->setGeometry(46, 196, kDetailWidth - 54, 22);
    m_edtCount->installEventFilter(this);
    // The box holds what the desk can store: digits only, at most five, also
    // when pasted. The order checks the value itself before asking.
    m_edtCount->setMaxLength(kMaxCountDigits);
    // The lower bound of 0 lets the user empty the box while editing, so btnSaleClick can pass on
    // an empty count.
    m_edtCount->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxCountDigits)), m_edtCount));
    caption(QStringLiteral("备注："), 222);
    m_edtRemark = new QLineEdit(m_panDetail);
    m_edtRemark->setObjectName(QStringLiteral("edtRemark"));
    m_edtRemark->setGeometry(46, 222, kDetailWidth - 54, 22);
    auto *btnSale = new QPushButton(QStringLiteral("购买"), m_panDetail);
    btnSale->setObjectName(QStringLiteral("btnSale"));
    btnSale->setGeometry((kDetailWidth - 75) / 2, 254, 75, 26);
    // In a dialog, push buttons are auto-default, and Enter in the count or remark box would then
    // press this one and place an order.
    btnSale->setAutoDefault(false);
    connect(btnSale, &QPushButton::clicked, this, &SaleWindow::btnSaleClick);

    // The list follows the catalogue.
    GoodsCatalog &cat = m_core.catalog();
    connect(&cat, &GoodsCatalog::goodsClosed, this, &SaleWindow::onGoodsReset);
    connect(&cat, &GoodsCatalog::goodsOpened, this, &SaleWindow::onGoodsReset);
    connect(&cat, &GoodsCatalog::goodsDataChange, this, &SaleWindow::dseGoodsDataChange);
    connect(&cat, &GoodsCatalog::photoDataChange, this, &SaleWindow::dseGoodsPhotoDataChange);
    // reject on a hidden dialog would still set its result and emit rejected, so a request that
    // finds the window closed is dropped.
    connect(&m_core, &ClientCore::saleWindowCloseRequested, this, [this] {
        if (isVisible())
            reject();
    });
}

void SaleWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    formShow();
}

// Checking the button runs toggled and so rbnYLClick, which makes the first opening request goods.
// If another category was left chosen, reopening returns to the first one and requests it again.
void SaleWindow::formShow()
{
    // A button still chosen from the last opening loads nothing: the list
    // keeps the rows it had.
    m_rbnYL->setChecked(true);
}

// Serves all six buttons. The visible caption is the key the catalogue receives, so rewording a
// button also changes what is asked for.
void SaleWindow::rbnYLClick(QRadioButton *sender)
{
    m_core.catalog().rbnYLClick(sender->text());
}

// Runs both when the goods close and when they open, so the grid never keeps cells from the
// earlier category. The footer is read back through the model and so agrees with the grid.
void SaleWindow::onGoodsReset()
{
    m_model->reload();
    m_labFooterCount->setText(QString::number(m_model->rowCount()));
}

void SaleWindow::dseGoodsDataChange()
{
    const GoodsCatalog &cat = m_core.catalog();
    const GoodsRow *row = cat.current();
    // Only the panel is hidden; its labels and boxes keep their old contents, so btnSaleClick
    // checks the current row for itself.
    if (!row) {
        m_panDetail->hide();
        return;
    }
    m_panDetail->show();
    const QModelIndex idx = m_model->index(cat.currentRow(), 0);
    // Setting the index fires currentRowChanged, which hands the same row back to the catalogue.
    // The test avoids that round trip when the row came from a click in the grid; after a reset
    // the grid's row is -1, so the index is set.
    if (m_dbgGoods->currentIndex().row() != idx.row())
        m_dbgGoods->setCurrentIndex(idx);
    m_labName->setText(row->gname);
    m_labPrice->setText(cat.priceLabel());
    m_edtRemark->clear();   // the count stays
}

void SaleWindow::dseGoodsPhotoDataChange()
{
    const auto image = decodeBitmap(m_core.catalog().photo());
    if (!image) {
        // The previous picture stays.
        bv::common::ui::messages().error(QStringLiteral("商品图片不是有效的位图，无法显示！"));
        return;
    }
    setPicture(*image);
}

// Keeps the image at full size for picture() and scales only the pixmap on display. A null image
// hides the photo label, which uncovers "无图片".
void SaleWindow::setPicture(const QImage &image)
{
    m_picture = image;
    if (image.isNull()) {
        m_imgPhoto->clear();
        m_imgPhoto->hide();
        return;
    }
    // The label is 123 x 127: a 246 x 100 picture is too wide and becomes 123 x 50, while a 100 x
    // 100 one is shown as it is.
    QPixmap pm = QPixmap::fromImage(image);
    // Scaled down to fit, never up.
    if (pm.width() > m_imgPhoto->width() || pm.height() > m_imgPhoto->height())
        pm = pm.scaled(m_imgPhoto->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_imgPhoto->setPixmap(pm);
    m_imgPhoto->show();
}

void SaleWindow::btnSaleClick()
{
    const GoodsRow *row = m_core.catalog().current();
    if (!row)
        return;
    // The id and price come from the catalogue's row, not from the panel; the name is the label
    // dseGoodsDataChange filled. The count goes as typed text, not yet a number.
    m_core.placeOrder({row->gid, m_labName->text(), row->price, m_edtCount->text(), m_edtRemark->text()});
}

bool SaleWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edtCount && event->type() == QEvent::KeyPress) {
        const auto *k = static_cast<QKeyEvent *>(event);
        const QString t = k->text();
        // Only typed characters are filtered; shortcuts (paste) and keys that
        // type nothing pass.
        const bool shortcut = k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
        // Returning true swallows the key before the box sees it. Codes below 32, such as
        // Backspace (8) and Enter (13), pass without being tested, and so does Ctrl+V, whose
        // pasted text then meets the box's validator.
        if (!t.isEmpty() && !shortcut && t.at(0).unicode() >= 32 && !countKeyAccepted(t.at(0)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SaleWindow::keyPressEvent(QKeyEvent *e)
{
    // The window has no cancel button: Escape does not close it.
    if (e->key() == Qt::Key_Escape) {
        // QDialog's own handler would call reject for this key, so it must not get there. The
        // title bar's button and saleWindowCloseRequested still close the window, as neither comes
        // through here.
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace bv::client
