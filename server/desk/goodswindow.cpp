/*
 * Lets the desk browse the goods, change one at a time with its photo and stock figures, and pick
 * one for a caller. Toolbar actions and typed text go to m_editor; its draft and the data set
 * signal back, and dseGoodsDataChange() and updateActions() then bring the panel and the buttons
 * into line. While the panel is being filled, m_loading keeps the controls' own signals from being
 * written back as edits. Closing by accept() or reject() ends in done(), where the editor can
 * refuse, and pickGoods() reads its answer from the current row afterwards.
 */
#include "server/desk/goodswindow.h"

#include "common/ui/messages.h"
#include "server/data/dataset.h"
#include "server/data/datasetmodel.h"
#include "server/desk/core/deskcore.h"
#include "server/desk/gridbinding.h"
#include "server/export/gridexport.h"
#include "server/desk/grid/recordgrid.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QInputDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace bv::server::desk {

using namespace bv::server::exporting;


// ---------------------------------------------------------------- photo box

PhotoBox::PhotoBox(QWidget *parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("imgPhoto"));
    setFrameShape(QFrame::Box);
    setLineWidth(kPhotoBoxFrame);
    setAlignment(Qt::AlignCenter);
    setFixedSize(kPhotoBoxSize);
    setText(QStringLiteral("无图片"));
}

void PhotoBox::setPhoto(const QImage &image)
{
    m_image = image;
    redraw();
}

// Works on contentsRect(), so the frame is not counted as room. With room for 160x120, a 640x240
// picture is limited by its width and drawn at 160x60, while an 80x50 one keeps its size. Without
// a picture the size is invalid.
QSize PhotoBox::shownSize() const
{
    if (m_image.isNull())
        return {};
    const QSize room = contentsRect().size();
    if (m_image.width() <= room.width() && m_image.height() <= room.height())
        return m_image.size();
    return m_image.size().scaled(room, Qt::KeepAspectRatio);
}

void PhotoBox::redraw()
{
    if (m_image.isNull()) {
        // A QLabel shows either a pixmap or a text, and setting one drops the other, so the
        // caption has to be set last.
        setPixmap({});
        setText(QStringLiteral("无图片"));
        return;
    }
    // Always scales from the stored original, so repeated resizing does not wear the picture down.
    setPixmap(QPixmap::fromImage(m_image.scaled(shownSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void PhotoBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Only the left button is reported; the base class still gets each double click.
    if (e->button() == Qt::LeftButton)
        emit doubleClicked();
    QLabel::mouseDoubleClickEvent(e);
}

void PhotoBox::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    redraw();
}

// ---------------------------------------------------------------- window

GoodsWindow::GoodsWindow(bv::server::data::DataSet &goods, bv::server::data::GoodsTable &table, QWidget *parent)
    : QDialog(parent), m_goods(goods), m_editor(goods, table)
{
    setObjectName(QStringLiteral("frmGoods"));
    setWindowTitle(QStringLiteral("商品资料"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    m_actAdd = makeAction(this, "actAdd", QStringLiteral("添加"), QStringLiteral("添加数据"),
                        QStyle::SP_FileDialogNewFolder, QKeySequence(Qt::CTRL | Qt::Key_I));
    m_actEdit = makeAction(this, "actEdit", QStringLiteral("编辑"), QStringLiteral("编辑数据"),
                         QStyle::SP_FileDialogDetailedView, QKeySequence(Qt::CTRL | Qt::Key_E));
    m_actDelete = makeAction(this, "actDelete", QStringLiteral("删除"), QStringLiteral("删除所选数据"),
                           QStyle::SP_TrashIcon, QKeySequence(Qt::CTRL | Qt::Key_D));
    m_actCancel = makeAction(this, "actCancel", QStringLiteral("取消"), QStringLiteral("取消操作"),
                           QStyle::SP_DialogCancelButton, QKeySequence(Qt::CTRL | Qt::Key_Z));
    m_actSave = makeAction(this, "actSave", QStringLiteral("保存"), QStringLiteral("保存数据"),
                         QStyle::SP_DialogSaveButton, QKeySequence(Qt::CTRL | Qt::Key_S));
    m_actExcel = makeAction(this, "actExcel", QStringLiteral("导出Excel"), QStringLiteral("将结果导成EXCEL文件"),
                          QStyle::SP_FileDialogToParent);
    m_actSelect = makeAction(this, "actSelect", QStringLiteral("选择"), QString(), QStyle::SP_DialogApplyButton);
    m_actRefill = makeAction(this, "actRefill", QStringLiteral("补货"), QStringLiteral("增加所选商品的库存"),
                           QStyle::SP_ArrowUp);
    m_actClose = makeAction(this, "actClose", QStringLiteral("退出"), QStringLiteral("关闭窗口"),
                          QStyle::SP_DialogCloseButton);

    auto *bar = makeToolBar(this);
    bar->addActions({m_actAdd, m_actEdit, m_actDelete});
    bar->addSeparator();
    bar->addActions({m_actCancel, m_actSave});
    bar->addSeparator();
    bar->addActions({m_actRefill, m_actExcel, m_actSelect});
    bar->addSeparator();
    bar->addAction(m_actClose);

    // Category filter.
    auto *filterRow = new QHBoxLayout;
    auto *group = new QButtonGroup(this);
    // The caption for all goods goes in front, which is what lets the first button be checked
    // below as the starting filter.
    const QStringList captions = QStringList{GoodsEditor::allCaption()} + GoodsEditor::categories();
    for (const QString &c : captions) {
        auto *rb = new QRadioButton(c, this);
        m_categoryButtons << rb;
        group->addButton(rb);
        filterRow->addWidget(rb);
        // One click toggles two buttons, the one left and the one chosen; only the chosen one may
        // set the category.
        connect(rb, &QRadioButton::toggled, this, [this, c](bool on) {
            if (on)
                guarded([&] { m_editor.setCategory(c); });
        });
    }
    filterRow->addStretch(1);
    // Runs the handler above, so the editor gets its category during construction. The signals of
    // the draft and the data set are connected only at the end of the constructor; connected
    // before this point, they could reach dseGoodsDataChange() while the panel's controls are
    // still null.
    m_categoryButtons.first()->setChecked(true);

    // The list.
    m_dbgGoods = new RecordGrid(this);
    m_dbgGoods->setObjectName(QStringLiteral("dbgGoods"));
    m_model = bindGrid(m_dbgGoods, goods, columns::goods(), &m_editor.draft());
    // Goes through the action, so a double click and the toolbar button share the canSelect() test
    // in actSelectExecute().
    connect(m_dbgGoods->view(), &QTableView::doubleClicked, this, [this] { m_actSelect->trigger(); });

    // The edit panel.
    m_panEdit = new QWidget(this);
    m_panEdit->setObjectName(QStringLiteral("panEdit"));
    m_dbcbxType = new QComboBox(m_panEdit);
    m_dbcbxType->setObjectName(QStringLiteral("dbcbxType"));
    m_dbcbxType->addItems(GoodsEditor::categories());
    // A closed drop-down list jumps to a matching entry when a letter is typed, which would change
    // the category by accident.
    KeyEater::install(m_dbcbxType);
    m_dbedtName = new QLineEdit(m_panEdit);
    m_dbedtName->setObjectName(QStringLiteral("dbedtName"));
    m_dbedtPrice = new QLineEdit(m_panEdit);
    m_dbedtPrice->setObjectName(QStringLiteral("dbedtPrice"));
    m_dbcbxUnit = new QComboBox(m_panEdit);
    m_dbcbxUnit->setObjectName(QStringLiteral("dbcbxUnit"));
    m_dbcbxUnit->setEditable(true);
    // A unit typed by hand goes into the goods only; pressing Enter does not add it to the
    // drop-down list.
    m_dbcbxUnit->setInsertPolicy(QComboBox::NoInsert);
    m_dbcbxUnit->addItems(GoodsEditor::units());
    m_cbxHide = new QCheckBox(QStringLiteral("缺货隐藏"), m_panEdit);
    m_cbxHide->setObjectName(QStringLiteral("cbxHide"));
    m_cbxSoldOut = new QCheckBox(QStringLiteral("售罄"), m_panEdit);
    m_cbxSoldOut->setObjectName(QStringLiteral("cbxSoldOut"));
    m_cbxSoldOut->setToolTip(QStringLiteral("售罄的商品不再列给顾客，顾客的订单会被拒绝"));
    m_dbedtStock = new QLineEdit(m_panEdit);
    m_dbedtStock->setObjectName(QStringLiteral("dbedtStock"));
    m_dbedtStock->setPlaceholderText(QStringLiteral("不计库存"));
    m_dbedtStock->setToolTip(QStringLiteral("确认的订单从库存中扣除，库存为 0 时自动售罄；留空则不计库存"));
    m_dbedtLowStock = new QLineEdit(m_panEdit);
    m_dbedtLowStock->setObjectName(QStringLiteral("dbedtLowStock"));
    m_dbedtLowStock->setPlaceholderText(QStringLiteral("不提醒"));
    m_dbedtLowStock->setToolTip(QStringLiteral("库存不多于此数时在状态栏提醒"));
    m_imgPhoto = new PhotoBox(m_panEdit);
    auto *note = new QLabel(QStringLiteral("注：双击图片框添加图片"), m_panEdit);
    note->setStyleSheet(QStringLiteral("QLabel { color: navy; text-decoration: underline; }"));

    auto *priceRow = new QHBoxLayout;
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->addWidget(m_dbedtPrice, 1);
    priceRow->addWidget(new QLabel(QStringLiteral("元"), m_panEdit));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("类别："), m_dbcbxType);
    form->addRow(QStringLiteral("名称："), m_dbedtName);
    form->addRow(QStringLiteral("单价："), priceRow);
    form->addRow(QStringLiteral("单位："), m_dbcbxUnit);
    form->addRow(QString(), m_cbxHide);
    form->addRow(QString(), m_cbxSoldOut);
    form->addRow(QStringLiteral("库存："), m_dbedtStock);
    form->addRow(QStringLiteral("低库存提醒："), m_dbedtLowStock);
    auto *panLay = new QVBoxLayout(m_panEdit);
    panLay->addLayout(form);
    panLay->addWidget(m_imgPhoto, 0, Qt::AlignHCenter);
    panLay->addWidget(note, 0, Qt::AlignHCenter);
    panLay->addStretch(1);

    auto *body = new QHBoxLayout;
    body->addWidget(m_dbgGoods, 1);
    body->addWidget(m_panEdit);
    m_labSaleOff = new QLabel(QStringLiteral("注意：商品销售尚未启用，顾客现在无法购买这些商品。"
                                           "请在“系统设置”页勾选“是否启用商品销售”。"),
                            this);
    m_labSaleOff->setObjectName(QStringLiteral("labSaleOff"));
    m_labSaleOff->setWordWrap(true);
    m_labSaleOff->setStyleSheet(QStringLiteral("QLabel { color: #a00000; background: #fff4d0; padding: 4px; }"));
    // Stays hidden until updateSaleNotice() finds ordering off and goods present.
    m_labSaleOff->hide();

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 6);
    lay->addWidget(bar);
    lay->addWidget(m_labSaleOff);
    auto *filterBox = new QWidget(this);
    filterBox->setLayout(filterRow);
    lay->addWidget(filterBox);
    lay->addLayout(body, 1);

    // Controls write into the goods being added or edited.
    connect(m_dbcbxType, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { setField(QStringLiteral("GTYPE"), t); });
    // textEdited fires for the user's typing only. The combo boxes' currentTextChanged and the
    // check boxes' toggled also fire when the program sets them, which is why m_loading is needed.
    connect(m_dbedtName, &QLineEdit::textEdited, this,
            [this](const QString &t) { setField(QStringLiteral("GNAME"), t); });
    // The price is passed on as typed text through its own method, not through setField(), and so
    // repeats the same two tests here.
    connect(m_dbedtPrice, &QLineEdit::textEdited, this, [this](const QString &t) {
        if (!m_loading && m_editor.editing())
            m_editor.setPriceText(t);
    });
    connect(m_dbcbxUnit, &QComboBox::currentTextChanged, this,
            [this](const QString &t) { setField(QStringLiteral("GUNIT"), t); });
    connect(m_cbxHide, &QCheckBox::toggled, this, [this](bool on) { setField(QStringLiteral("GHIDE"), on); });
    connect(m_cbxSoldOut, &QCheckBox::toggled, this, [this](bool on) { setField(QStringLiteral("GSOLDOUT"), on); });
    // Both count boxes work alike and differ only in the field they write. The box and the name
    // are captured by value because the loop's variables are gone when the handlers run.
    for (const auto &entry : {std::pair{m_dbedtStock, "GSTOCK"}, std::pair{m_dbedtLowStock, "GLOWSTOCK"}}) {
        QLineEdit *box = entry.first;
        const QString name = QString::fromLatin1(entry.second);
        // The text returned by setCountText() is ignored here, so a half-typed number raises no
        // message at every key.
        connect(box, &QLineEdit::textEdited, this, [this, name](const QString &t) {
            if (!m_loading && m_editor.editing())
                guarded([&] { m_editor.setCountText(name, t); });
        });
        // Fires on Enter or when the box loses focus. The finished text is handed over once more,
        // this time to show the problem text if there is one.
        connect(box, &QLineEdit::editingFinished, this, [this, box, name] {
            if (m_loading || !m_editor.editing())
                return;
            QString problem;
            guarded([&] { problem = m_editor.setCountText(name, box->text()); });
            if (!problem.isEmpty())
                bv::common::ui::messages().info(problem);
        });
    }
    connect(m_actRefill, &QAction::triggered, this, [this] { actRefillExecute(); });
    connect(m_imgPhoto, &PhotoBox::doubleClicked, this, [this] { imgPhotoDblClick(); });

    connect(m_actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
    connect(m_actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
    connect(m_actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
    connect(m_actCancel, &QAction::triggered, this, [this] { actCancelExecute(); });
    connect(m_actSave, &QAction::triggered, this, [this] { actSaveExecute(); });
    connect(m_actExcel, &QAction::triggered, this, [this] { actExcelExecute(); });
    connect(m_actSelect, &QAction::triggered, this, [this] { actSelectExecute(); });
    // reject() leads to done(), so the close button gets the same check as the title bar's.
    connect(m_actClose, &QAction::triggered, this, &QDialog::reject);

    // The panel follows the current goods and the goods being typed.
    connect(&m_editor.draft(), &bv::server::data::RowDraft::valueChanged, this, [this] { dseGoodsDataChange(); });
    // Typing changes values only and needs just the panel refreshed; starting or ending an edit
    // also changes which actions are allowed.
    connect(&m_editor.draft(), &bv::server::data::RowDraft::stateChanged, this, [this] {
        dseGoodsDataChange();
        updateActions();
    });
    connect(&goods, &bv::server::data::DataSet::afterScroll, this, [this] { dseGoodsDataChange(); });
    // A list read again may have gained its first goods or lost its last, so the notice is worked
    // out anew as well.
    connect(&goods, &bv::server::data::DataSet::contentsReset, this, [this] {
        dseGoodsDataChange();
        updateActions();
        updateSaleNotice();
    });
    connect(&goods, &bv::server::data::DataSet::stateChanged, this, [this] {
        dseGoodsDataChange();
        updateActions();
    });
    // No signal has reached the panel yet, so the first state is filled in by hand.
    dseGoodsDataChange();
    updateActions();
    resize(640, 440);
}

// Common path from the controls to the draft. When the panel moves to a goods with GHIDE set,
// ticking the box emits toggled(true) and ends up here; m_loading stops it from being taken for an
// edit. Outside an edit nothing is written.
void GoodsWindow::setField(const QString &field, const QVariant &value)
{
    if (m_loading || !m_editor.editing())
        return;
    guarded([&] { m_editor.setField(field, value); });
}

// Fills the panel from m_editor.value(). It runs on every change of the draft, so also after each
// character typed, and must therefore not disturb the control the user is in.
void GoodsWindow::dseGoodsDataChange()
{
    // Must be set before the first control is touched and cleared after the last. A return added
    // in between would leave the panel ignoring all input.
    m_loading = true;
    // A goods being added counts even when the list is still empty, so its price is shown while it
    // is typed.
    const bool has = m_goods.isOpen() && (!m_goods.isEmpty() || m_editor.editing());
    auto value = [&](const char *f) { return m_editor.value(QString::fromLatin1(f)); };
    const QString type = value("GTYPE").toString();
    // A category missing from the list gives -1, which leaves the box with nothing selected.
    m_dbcbxType->setCurrentIndex(m_dbcbxType->findText(type));
    // setText() moves the cursor to the end. When a character is typed in the middle of a name the
    // draft already holds the same text, so skipping the call keeps the cursor in place.
    if (m_dbedtName->text() != value("GNAME").toString())
        m_dbedtName->setText(value("GNAME").toString());
    const QString price = has ? m_editor.priceText() : QString();
    if (m_dbedtPrice->text() != price)
        m_dbedtPrice->setText(price);
    // Sets the text, not an index, so a unit outside the drop-down list is shown too.
    if (m_dbcbxUnit->currentText() != value("GUNIT").toString())
        m_dbcbxUnit->setEditText(value("GUNIT").toString());
    m_cbxHide->setChecked(value("GHIDE").toBool());
    m_cbxSoldOut->setChecked(value("GSOLDOUT").toBool());
    // A count box in use is left alone, because the text derived from the draft would overwrite
    // what is being typed. It catches up at the next refresh after the focus has moved on.
    if (!m_dbedtStock->hasFocus())
        m_dbedtStock->setText(GoodsEditor::countText(value("GSTOCK")));
    if (!m_dbedtLowStock->hasFocus())
        m_dbedtLowStock->setText(GoodsEditor::countText(value("GLOWSTOCK")));
    // Decode the photo only when it changed (not on every typed character).
    const QByteArray photo = value("GPHOTO").toByteArray();
    // The second test catches a box out of step with the bytes: no bytes but a picture still
    // shown, or bytes without a picture.
    if (photo != m_shownPhoto || photo.isEmpty() != !m_imgPhoto->hasPhoto()) {
        m_shownPhoto = photo;
        m_imgPhoto->setPhoto(storedPhotoImage(photo));
    }
    m_loading = false;
}

void GoodsWindow::setOrderingOn(bool on)
{
    // Kept as well as applied, because the notice is worked out again whenever the data set is
    // reset.
    m_orderingOn = on;
    updateSaleNotice();
}

void GoodsWindow::updateSaleNotice()
{
    // Stays false when ordering is on, the data set is closed or the query fails, so each of these
    // hides the notice. With ordering on no query is sent at all.
    bool goods = false;
    // Any goods at all, whatever category the list shows; a database that
    // cannot tell leaves the notice out.
    if (!m_orderingOn && m_goods.isOpen()) {
        try {
            goods = m_goods.database().scalar(QStringLiteral("select count(*) from Goods")).toLongLong() > 0;
        } catch (const bv::server::data::DbError &) {
        }
    }
    m_labSaleOff->setVisible(goods);
}

// Sets the buttons from the editor's answers. Selecting, exporting and closing are not switched
// here; actSelectExecute() makes its own test.
void GoodsWindow::updateActions()
{
    const bool editing = m_editor.editing();
    m_actAdd->setEnabled(m_editor.canAdd());
    m_actEdit->setEnabled(m_editor.canEdit());
    // Deleting is not offered while a goods is being added or edited.
    m_actDelete->setEnabled(m_editor.canDelete() && !editing);
    m_actCancel->setEnabled(editing);
    m_actSave->setEnabled(editing);
    m_actRefill->setEnabled(m_editor.canRefill());
    m_panEdit->setEnabled(editing);
    // List and panel are enabled in turn: during an edit the user cannot click another row away
    // from under the goods being typed.
    m_dbgGoods->setEnabled(!editing);
}

void GoodsWindow::actRefillExecute()
{
    if (!m_editor.canRefill())
        return;
    bool ok = false;
    // Starts at 1 and accepts 1 to 999999, so a refill can neither be zero nor take stock away. On
    // cancel ok stays false and nothing is written.
    const int quantity = QInputDialog::getInt(
        this, QStringLiteral("补货"),
        QStringLiteral("“%1”补货数量：").arg(m_editor.value(QStringLiteral("GNAME")).toString()), 1, 1, 999999, 1,
        &ok);
    if (ok)
        guarded([&] { m_editor.refill(quantity); });
    dseGoodsDataChange();
    updateActions();
}

void GoodsWindow::actAddExecute()
{
    // The focus moves only if adding succeeded. A disabled widget cannot take the focus, so the
    // panel must be enabled by then, which updateActions() does when the draft reports its change
    // of state.
    if (guarded([this] { m_editor.actAdd(); }))
        m_dbcbxType->setFocus();
    dseGoodsDataChange();
    updateActions();
}

void GoodsWindow::actEditExecute()
{
    // As with adding, the focus needs a successful start and an enabled panel.
    if (guarded([this] { m_editor.actEdit(); }))
        m_dbcbxType->setFocus();
    dseGoodsDataChange();
    updateActions();
}

void GoodsWindow::actDeleteExecute()
{
    // Unlike the other edit actions this one does not refill the panel itself; that is left to the
    // data set's signals.
    guarded([this] { m_editor.actDelete(); });
    updateActions();
}

void GoodsWindow::actCancelExecute()
{
    guarded([this] { m_editor.actCancel(); });
    dseGoodsDataChange();
    updateActions();
}

void GoodsWindow::actSaveExecute()
{
    // The refresh below runs whether or not saving worked. If the editor is still editing after a
    // failure, Save and Cancel stay enabled and the typed values stay on show.
    guarded([this] { m_editor.actSave(); });
    dseGoodsDataChange();
    updateActions();
}

void GoodsWindow::actExcelExecute()
{
    // Uses the same column list as the grid and the rows of the data set, not the draft. The text
    // returned by exportGridToFile() becomes runExport()'s error message.
    runExport(this, m_exportChooser, [this](const QString &path) {
        return exportGridToFile(path, columns::goods(), dataSetRows(m_goods), QStringLiteral("商品资料"));
    });
}

void GoodsWindow::actSelectExecute()
{
    // accept() goes on to done(), so the close check can still keep the window open.
    if (m_editor.canSelect())
        accept();
}

void GoodsWindow::imgPhotoDblClick()
{
    if (!m_editor.editing())
        return;
    // The patterns are joined with spaces inside the parentheses, the form QFileDialog expects for
    // several file types in one filter.
    const QString path = m_photoChooser
        ? m_photoChooser(this)
        : QFileDialog::getOpenFileName(this, QStringLiteral("选择商品图片"), QString(),
                                       QStringLiteral("图片文件 (%1);;所有文件 (*)")
                                           .arg(photoFilePatterns().join(u' ')));
    if (path.isEmpty())
        return;
    const QString error = m_editor.loadPhoto(path);
    if (!error.isEmpty())
        bv::common::ui::messages().error(error);
    // The picture is not set directly: the refresh takes GPHOTO from the editor and redraws the
    // box if the bytes differ.
    dseGoodsDataChange();
}

void GoodsWindow::done(int r)
{
    // Returning without QDialog::done() keeps the window open and its exec() running. The panel
    // and buttons are refreshed first, since the check may have changed the editor's state.
    if (!m_editor.closeQuery()) {
        dseGoodsDataChange();
        updateActions();
        return;
    }
    // The same window object is shown again later, so the buttons are brought up to date before it
    // is hidden.
    updateActions();
    QDialog::done(r);
}

void GoodsWindow::showCatalogue()
{
    // The result is ignored: choosing a goods here merely closes the window.
    exec();
}

std::optional<std::pair<QString, QString>> GoodsWindow::pickGoods()
{
    // canSelect() is asked again because the close check has run since actSelectExecute() asked
    // it. Only then is the current row read, from the data set and not from the draft, as name
    // first and GID second.
    if (exec() != QDialog::Accepted || !m_editor.canSelect())
        return std::nullopt;
    return std::make_pair(m_goods.value(QStringLiteral("GNAME")).toString(),
                          m_goods.value(QStringLiteral("GID")).toString());
}

} // namespace bv::server::desk
