/*
 * Builds the settings page and ties its widgets to the code that saves them. A click or tick
 * travels from the widget through a QAction to an Execute method, which calls SettingsActions or,
 * for the phone group, PhoneSettings. The constructor supplies neither: bind() and bindPhone() do,
 * and the Execute methods do nothing while the pointers are null. load(), setPort() and
 * bindPhone() fill the widgets; deskSettings() reads them back. The arrays of actions, check boxes
 * and radio buttons are indexed by enum value throughout.
 */
#include "server/desk/settingspage.h"

#include "server/desk/callsettingsgroup.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <limits>

namespace bv::server::desk {

// ---- key filter --------------------------------------------------------

void DigitKeyFilter::install(QLineEdit *edit)
{
    // One filter object can serve many boxes, since it keeps no state about them.
    edit->installEventFilter(this);
    // The event filter sees key presses only. The validator covers text that arrives by other
    // ways, such as a paste: "12a" is refused. An empty box is accepted, because the pattern
    // allows zero digits. The edit owns the validator.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

// Returning true swallows the key; false lets it go on to the line edit. The key's text is first
// brought into the form keyCharPasses() expects, then judged there. For example "5" passes and "-"
// is dropped.
bool DigitKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Shortcuts (copy, select all, undo) are commands, not typed characters.
        if (k->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
            return false;
        QString typed = k->text();
        // Delete produces a control character on some platforms; it edits,
        // like the arrows, and is not a typed character.
        if (k->key() == Qt::Key_Delete || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab
            || k->key() == Qt::Key_Escape)
            typed.clear();
        // Backspace and both Enter keys are given the control characters that keyCharPasses() lets
        // through, whatever text the platform reports for them.
        if (k->key() == Qt::Key_Backspace)
            typed = QStringLiteral("\b");
        else if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
            typed = QStringLiteral("\r");
        if (!keyCharPasses(typed))
            return true; // discarded
    }
    // The base class does not filter, so keys that passed and other kinds of event reach the box
    // as usual.
    return QObject::eventFilter(watched, event);
}

// ---- action binding ----------------------------------------------------

void bindToAction(QAbstractButton *button, QAction *action)
{
    // Makes the button a mirror of the action: text, hints, enabled state and tick are copied now
    // and again whenever the action changes. Code that wants to alter such a button should
    // therefore alter the action, as setListenCommands() does; text set on the button itself is
    // lost at the next change.
    auto sync = [button, action] {
        button->setText(action->text());
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        button->setEnabled(action->isEnabled());
        if (action->isCheckable())
            button->setChecked(action->isChecked());
    };
    sync();
    // The button is the context object, so the connection ends when the button is destroyed and
    // the lambda never touches a dead one.
    QObject::connect(action, &QAction::changed, button, sync);
    if (action->isCheckable()) {
        button->setCheckable(true);
        // The box's state and the action's follow each other; the action's
        // toggled() is where the handler runs, once per change.
        QObject::connect(button, &QAbstractButton::toggled, action, &QAction::setChecked);
        // The pair cannot loop, because setting a state that is already set emits nothing. A tick
        // on the box sets the action, the action's toggled() runs the handler and sets the box
        // again, and there it ends.
        QObject::connect(action, &QAction::toggled, button, &QAbstractButton::setChecked);
    } else {
        QObject::connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
    }
}

// ---- page --------------------------------------------------------------

QAction *SettingsPage::makeAction(const QString &name, const QString &caption, const QString &hint)
{
    // The page is the parent and deletes the action along with itself.
    auto *a = new QAction(caption, this);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    return a;
}

// A line edit cuts what is typed, pasted or set past its maximum length
// without a word. The settings boxes hold whatever is put in and the save
// actions refuse, with a message, what does not fit.
static void neverCut(QLineEdit *edit)
{
    edit->setMaxLength(std::numeric_limits<int>::max());
}

static QLabel *label(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

SettingsPage::SettingsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlSetting"));
    m_keyFilter = new DigitKeyFilter(this);

    m_actPort = makeAction(QStringLiteral("actPort"), QStringLiteral("保存"), QStringLiteral("修改服务器的监听端口"));
    m_actStart = makeAction(QStringLiteral("actStart"), QStringLiteral("启动"), QStringLiteral("启动服务器监听"));
    m_actStop = makeAction(QStringLiteral("actStop"), QStringLiteral("停止"), QStringLiteral("停止服务器监听"));
    m_actNetBar = makeAction(QStringLiteral("actNetBar"), QStringLiteral("保存"), QStringLiteral("修改客户端显示的网吧名称"));
    m_actHistory = makeAction(QStringLiteral("actHistory"), QStringLiteral("保存"),
                            QStringLiteral("修改保留呼叫记录、未确认销售记录的天数"));
    m_actNotify = makeAction(QStringLiteral("actNotify"), QStringLiteral("保存"), QStringLiteral("修改客户端显示的最新公告信息"));
    // These actions must exist before the checkBox helper below is used, since it looks them up in
    // m_switchActions. The handler hangs on toggled(), so it runs for a change made by code as
    // well as for a click.
    for (const auto &sw : switches()) {
        QAction *a = makeAction(sw.actionName, sw.caption, sw.hint);
        a->setCheckable(true);
        m_switchActions[static_cast<int>(sw.id)] = a;
        const Switch id = sw.id;
        connect(a, &QAction::toggled, this, [this, id](bool on) { actSwitchExecute(id, on); });
    }
    for (const auto &m : pronunciations()) {
        QAction *a = makeAction(m.actionName, m.caption, m.hint);
        a->setCheckable(true);
        m_modeActions[static_cast<int>(m.id)] = a;
        const Pronunciation id = m.id;
        connect(a, &QAction::toggled, this, [this, id](bool on) {
            // Changing the mode toggles two actions, the old one off and the new one on. Without
            // this test both would be saved; with it, going from Default to Full stores Full
            // alone.
            if (on)
                actModeExecute(id);
        });
    }
    connect(m_actPort, &QAction::triggered, this, &SettingsPage::actPortExecute);
    connect(m_actNetBar, &QAction::triggered, this, &SettingsPage::actNetBarExecute);
    connect(m_actHistory, &QAction::triggered, this, &SettingsPage::actHistoryExecute);
    connect(m_actNotify, &QAction::triggered, this, &SettingsPage::actNotifyExecute);

    // The button starts as a child of the page, and adding it to a group's layout moves it into
    // that group box. This is why hiding the phone group hides its two buttons too.
    auto button = [this](QAction *a, const QString &name) {
        auto *b = new QPushButton(this);
        b->setObjectName(name);
        bindToAction(b, a);
        return b;
    };
    auto checkBox = [this](Switch s) {
        const SwitchInfo &info = switchInfo(s);
        auto *c = new QCheckBox(this);
        c->setObjectName(info.boxName);
        bindToAction(c, m_switchActions[static_cast<int>(s)]);
        // load() and isChecked() use this array without a null test, so a switch added to
        // switches() also needs a checkBox() call in one of the rows below.
        m_checkBoxes[static_cast<int>(s)] = c;
        // Connected after bindToAction(), and slots run in the order of connection. By the time
        // switchToggled is emitted, the action's handler has already run, and with it the attempt
        // to store the value.
        connect(c, &QCheckBox::toggled, this, [this, s](bool on) { emit switchToggled(s, on); });
        return c;
    };

    // Group "参数设置".
    auto *grpParam = new QGroupBox(QStringLiteral("参数设置"), this);
    grpParam->setObjectName(QStringLiteral("grpParam"));
    auto *grid = new QGridLayout(grpParam);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);

    m_edtPort = new QLineEdit(grpParam);
    m_edtPort->setObjectName(QStringLiteral("edtPort"));
    neverCut(m_edtPort);
    m_edtPort->setFixedWidth(70);
    m_keyFilter->install(m_edtPort);

    m_edtNetBar = new QLineEdit(grpParam);
    m_edtNetBar->setObjectName(QStringLiteral("edtNetBar"));
    neverCut(m_edtNetBar);

    m_edtHistory = new QLineEdit(grpParam);
    m_edtHistory->setObjectName(QStringLiteral("edtHistory"));
    neverCut(m_edtHistory);
    m_edtHistory->setFixedWidth(70);
    // No key filter: a minus sign dropped as it is typed would store "1"
    // for "-1"; what is not a number of days is refused when saved.

    m_edtNotify = new QLineEdit(grpParam);
    m_edtNotify->setObjectName(QStringLiteral("edtNotify"));
    neverCut(m_edtNotify);

    // Row 1: port, its save button, automatic start, start and stop.
    grid->addWidget(label(QStringLiteral("监听端口："), grpParam), 0, 0);
    auto *row1 = new QHBoxLayout;
    row1->addWidget(m_edtPort);
    row1->addWidget(button(m_actPort, QStringLiteral("btnPort")));
    row1->addSpacing(16);
    row1->addWidget(checkBox(Switch::AutoStart));
    row1->addSpacing(16);
    row1->addWidget(button(m_actStart, QStringLiteral("btnStart")));
    row1->addWidget(button(m_actStop, QStringLiteral("btnStop")));
    row1->addStretch(1);
    grid->addLayout(row1, 0, 1, 1, 3);

    // Row 2: cafe name and history days.
    grid->addWidget(label(QStringLiteral("网吧名称："), grpParam), 1, 0);
    auto *row2 = new QHBoxLayout;
    row2->addWidget(m_edtNetBar, 1);
    row2->addWidget(button(m_actNetBar, QStringLiteral("btnNetBar")));
    row2->addSpacing(16);
    row2->addWidget(label(QStringLiteral("保留历史记录天数："), grpParam));
    row2->addWidget(m_edtHistory);
    row2->addWidget(button(m_actHistory, QStringLiteral("btnHistory")));
    grid->addLayout(row2, 1, 1, 1, 3);

    // Row 3: notice.
    grid->addWidget(label(QStringLiteral("最新公告："), grpParam), 2, 0);
    auto *row3 = new QHBoxLayout;
    row3->addWidget(m_edtNotify, 1);
    row3->addWidget(button(m_actNotify, QStringLiteral("btnNotify")));
    grid->addLayout(row3, 2, 1, 1, 3);

    // Row 4: the other switches.
    auto *row4 = new QHBoxLayout;
    row4->addWidget(checkBox(Switch::Tray));
    row4->addSpacing(12);
    row4->addWidget(checkBox(Switch::AllowSale));
    row4->addSpacing(12);
    row4->addWidget(checkBox(Switch::AllowVoice));
    row4->addSpacing(12);
    row4->addWidget(checkBox(Switch::AllowTiming));
    row4->addSpacing(12);
    row4->addWidget(checkBox(Switch::ClientsReadAll));
    row4->addSpacing(12);
    row4->addWidget(checkBox(Switch::AllowFind));
    row4->addStretch(1);
    grid->addLayout(row4, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);

    // Group "机号发音方式".
    auto *grpMode = new QGroupBox(QStringLiteral("机号发音方式"), this);
    grpMode->setObjectName(QStringLiteral("grpMode"));
    auto *modeRow = new QHBoxLayout(grpMode);
    for (const auto &m : pronunciations()) {
        // Radio buttons exclude one another among siblings, so they need grpMode as their common
        // parent.
        auto *r = new QRadioButton(grpMode);
        r->setObjectName(m.buttonName);
        bindToAction(r, m_modeActions[static_cast<int>(m.id)]);
        m_radioButtons[static_cast<int>(m.id)] = r;
        modeRow->addWidget(r);
        modeRow->addSpacing(8);
    }
    modeRow->addStretch(1);

    // Group "手机服务页", hidden until the phone page is bound.
    m_grpPhone = new QGroupBox(QStringLiteral("手机服务页"), this);
    m_grpPhone->setObjectName(QStringLiteral("grpPhone"));
    auto *phoneRows = new QVBoxLayout(m_grpPhone);
    // Slim rows, so that the blocked-machine list below keeps its room.
    phoneRows->setContentsMargins(6, 2, 6, 2);
    phoneRows->setSpacing(2);
    auto *phoneRow = new QHBoxLayout;
    auto *staffRow = new QHBoxLayout;
    phoneRows->addLayout(phoneRow);
    phoneRows->addLayout(staffRow);
    m_cbxPhone = new QCheckBox(QStringLiteral("启用手机服务页"), m_grpPhone);
    m_cbxPhone->setObjectName(QStringLiteral("cbxPhone"));
    m_cbxPhone->setToolTip(QStringLiteral("员工用手机浏览器打开 http://本机地址:端口/ 查看呼叫和订单"));
    m_cbxPhone->setStatusTip(m_cbxPhone->toolTip());
    m_edtPhonePort = new QLineEdit(m_grpPhone);
    m_edtPhonePort->setObjectName(QStringLiteral("edtPhonePort"));
    neverCut(m_edtPhonePort);
    m_edtPhonePort->setFixedWidth(70);
    m_keyFilter->install(m_edtPhonePort);
    m_edtPhoneStaff = new QLineEdit(m_grpPhone);
    m_edtPhoneStaff->setObjectName(QStringLiteral("edtPhoneStaff"));
    neverCut(m_edtPhoneStaff);
    m_edtPhoneStaff->setFixedWidth(90);
    m_edtPhoneStaff->setMaxLength(kMaxStaffNameChars);
    m_edtPhoneStaff->setPlaceholderText(QStringLiteral("员工姓名"));
    m_edtPhonePin = new QLineEdit(m_grpPhone);
    m_edtPhonePin->setObjectName(QStringLiteral("edtPhonePin"));
    neverCut(m_edtPhonePin);
    m_edtPhonePin->setFixedWidth(110);
    m_edtPhonePin->setEchoMode(QLineEdit::Password);
    m_keyFilter->install(m_edtPhonePin);
    m_actPhoneSave = makeAction(QStringLiteral("actPhoneSave"), QStringLiteral("保存"),
                              QStringLiteral("保存手机服务页的开关和端口，以及所填员工的 PIN"));
    connect(m_actPhoneSave, &QAction::triggered, this, &SettingsPage::actPhoneSaveExecute);
    m_btnPhoneSave = button(m_actPhoneSave, QStringLiteral("btnPhoneSave"));
    m_actPhoneStaffRemove = makeAction(QStringLiteral("actPhoneStaffRemove"), QStringLiteral("删除员工"),
                                     QStringLiteral("删除所填姓名的员工，他（她）的手机立即退出登录"));
    connect(m_actPhoneStaffRemove, &QAction::triggered, this, &SettingsPage::actPhoneStaffRemoveExecute);
    m_btnPhoneStaffRemove = button(m_actPhoneStaffRemove, QStringLiteral("btnPhoneStaffRemove"));
    m_lblPhoneStaff = new QLabel(m_grpPhone);
    m_lblPhoneStaff->setObjectName(QStringLiteral("lblPhoneStaff"));
    m_lblPhoneStaff->setWordWrap(true);
    phoneRow->addWidget(m_cbxPhone);
    phoneRow->addSpacing(12);
    phoneRow->addWidget(new QLabel(QStringLiteral("端口："), m_grpPhone));
    phoneRow->addWidget(m_edtPhonePort);
    phoneRow->addSpacing(12);
    phoneRow->addWidget(new QLabel(QStringLiteral("员工："), m_grpPhone));
    phoneRow->addWidget(m_edtPhoneStaff);
    phoneRow->addWidget(new QLabel(QStringLiteral("PIN："), m_grpPhone));
    phoneRow->addWidget(m_edtPhonePin);
    phoneRow->addWidget(m_btnPhoneSave);
    phoneRow->addWidget(m_btnPhoneStaffRemove);
    phoneRow->addStretch(1);
    staffRow->addWidget(m_lblPhoneStaff, 1);
    m_grpPhone->hide();

    // Group "呼叫屏蔽".
    m_grpReject = new QGroupBox(QStringLiteral("呼叫屏蔽"), this);
    m_grpReject->setObjectName(QStringLiteral("grpReject"));
    // The group starts out empty; setRejectPanel() puts the panel in later.
    m_rejectArea = new QVBoxLayout(m_grpReject);
    m_rejectArea->setContentsMargins(6, 6, 6, 6);

    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->addWidget(grpParam);
    page->addWidget(grpMode);
    page->addWidget(m_grpPhone);
    m_grpCalls = new CallSettingsGroup(this);
    page->addWidget(m_grpCalls);
    // The stretch gives spare height to this group, while the groups above keep their natural
    // height.
    page->addWidget(m_grpReject, 1);
}

// The page keeps bare pointers, so both objects must live as long as the page can still react to
// input.
void SettingsPage::bind(SettingsActions *actions, const PortFile *portFile)
{
    m_actions = actions;
    m_portFile = portFile;
}

// Fills the page from the stored settings. Ticking a box here toggles its action like a click
// does: if bind() was called before, the handler runs and stores the value again; if not, nothing
// is saved.
void SettingsPage::load(const StartupSettings &s)
{
    m_edtNetBar->setText(s.cafeName);
    m_edtNotify->setText(s.notice);
    m_edtHistory->setText(s.historyDays);
    // Boxes are ticked here but not unticked. A switch that is off relies on its box still being
    // in the unticked state it was created with.
    for (const auto &sw : switches())
        if (s.on(sw.id))
            m_checkBoxes[static_cast<int>(sw.id)]->setChecked(true);
    // With None no radio button is selected, and pronunciation() then returns None as well. The
    // test also keeps None from being used as an array index.
    if (s.pronunciation != Pronunciation::None)
        m_radioButtons[static_cast<int>(s.pronunciation)]->setChecked(true);
}

void SettingsPage::setRejectPanel(QWidget *panel)
{
    m_rejectArea->addWidget(panel);
}

// Shows and fills the phone group, or hides it when given null. Name and PIN boxes start empty
// because they take input for one member of staff at a time and do not show stored data.
void SettingsPage::bindPhone(PhoneSettings *phone)
{
    m_phone = phone;
    m_grpPhone->setVisible(phone != nullptr);
    if (!phone)
        return;
    const PhoneConfig c = phone->load();
    m_cbxPhone->setChecked(c.enabled);
    m_edtPhonePort->setText(QString::number(c.port));
    m_edtPhoneStaff->clear();
    m_edtPhonePin->clear();
    showPhonePinHint();
}

// Called after binding and after each save or removal, because the staff list may have changed. It
// copes with a null m_phone by emptying the label.
void SettingsPage::showPhonePinHint()
{
    // A PIN is never shown; the group tells who has one.
    m_edtPhonePin->setPlaceholderText(QStringLiteral("%1 到 %2 位数字").arg(kMinNewPinDigits).arg(kMaxPinDigits));
    m_lblPhoneStaff->setText(m_phone ? m_phone->staffText() : QString());
}

void SettingsPage::actPhoneSaveExecute()
{
    if (!m_phone)
        return;
    // The boxes are emptied after a successful save only, so refused input stays there to be
    // corrected.
    if (m_phone->save(m_cbxPhone->isChecked(), m_edtPhonePort->text(), m_edtPhoneStaff->text(), m_edtPhonePin->text())) {
        m_edtPhoneStaff->clear();
        m_edtPhonePin->clear();
    }
    showPhonePinHint();
}

void SettingsPage::actPhoneStaffRemoveExecute()
{
    if (!m_phone)
        return;
    // The name alone decides who is removed; the PIN box plays no part. A name that could not be
    // removed stays in the box.
    if (m_phone->removeStaff(m_edtPhoneStaff->text()))
        m_edtPhoneStaff->clear();
    showPhonePinHint();
}

void SettingsPage::setPort(const QString &port)
{
    // Shows the port without saving it. setText() is not held back by the validator, so text from
    // the ini file appears as it is, even if it is not a number.
    m_edtPort->setText(port);
}

// Reads the widgets and not the store, so an edit that was typed but not yet saved is included.
// With a stored port of 5000 and 6000 typed in the box, port is "6000".
bv::server::desk::DeskSettings SettingsPage::deskSettings() const
{
    bv::server::desk::DeskSettings d;
    d.cafeName = m_edtNetBar->text();
    d.notice = m_edtNotify->text();
    d.historyDays = m_edtHistory->text();
    d.port = m_edtPort->text();
    d.allowSale = isChecked(Switch::AllowSale);
    d.voiceCalls = isChecked(Switch::AllowVoice);
    return d;
}

bool SettingsPage::isChecked(Switch s) const
{
    return m_checkBoxes[static_cast<int>(s)]->isChecked();
}

Pronunciation SettingsPage::pronunciation() const
{
    // The buttons themselves hold the current mode; there is no separate copy that could get out
    // of step.
    for (const auto &m : pronunciations())
        if (m_radioButtons[static_cast<int>(m.id)]->isChecked())
            return m.id;
    return Pronunciation::None;
}

void SettingsPage::actPortExecute()
{
    // Saving the port needs the file as well as the actions, so both pointers are tested here,
    // unlike in the methods below.
    if (m_actions && m_portFile)
        m_actions->actPort(*m_portFile, m_edtPort->text());
}

void SettingsPage::actNetBarExecute()
{
    if (m_actions)
        m_actions->actNetBar(m_edtNetBar->text());
}

void SettingsPage::actHistoryExecute()
{
    if (m_actions)
        m_actions->actHistory(m_edtHistory->text());
}

void SettingsPage::actNotifyExecute()
{
    if (m_actions)
        m_actions->actNotify(m_edtNotify->text());
}

void SettingsPage::actSwitchExecute(Switch s, bool checked)
{
    if (m_actions)
        m_actions->actSwitch(s, checked);
}

void SettingsPage::actModeExecute(Pronunciation p)
{
    if (m_actions)
        m_actions->actPronunciation(p);
}

// Sets the actions and leaves the buttons alone: bindToAction() carries the enabled state over to
// btnStart and btnStop.
void SettingsPage::setListenCommands(bool startEnabled, bool stopEnabled)
{
    m_actStart->setEnabled(startEnabled);
    m_actStop->setEnabled(stopEnabled);
}

} // namespace bv::server::desk
