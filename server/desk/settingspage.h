#pragma once
// Contents of the settings page: group "参数设置" (port, listener commands,
// cafe name, history days, notice, switches), group "机号发音方式", group
// "手机服务页" (shown once the program binds the phone page's rules; a build
// without the phone page never does), group "呼叫处理" and group "呼叫屏蔽" (left as an area
// the call pages fill with the blocked-machine list). Every button and check box is bound to a named action; the actions
// run the rules of SettingsActions.

#include "server/desk/core/settingsactions.h"
#include "server/desk/core/deskview.h"
#include "server/desk/core/phonesettings.h"

#include <QWidget>

#include <array>

class QAction;
class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace bv::server::desk {

class CallSettingsGroup;

// Key filter of the number boxes: lets through only digits, Backspace and
// Enter among the typed characters (a validator also keeps pasted text to
// digits).
class DigitKeyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void install(QLineEdit *edit);
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Makes a push button or a check box show and run an action: caption, hint,
// enabled state and (for checkable actions) the checked state follow it.
void bindToAction(QAbstractButton *button, QAction *action);

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget *parent = nullptr);

    // The rules the actions run and the INI file of the port. Until bound,
    // the actions only change the controls.
    void bind(SettingsActions *actions, const PortFile *portFile);

    // Start-up: fills the boxes, then ticks the switches and the mode button
    // that are on, which runs their actions as a click would.
    void load(const StartupSettings &s);
    void setPort(const QString &port);

    // The phone page's rules: shows the group and fills it as stored.
    void bindPhone(PhoneSettings *phone);

    // The page as it is now, saved or not.
    bv::server::desk::DeskSettings deskSettings() const;
    bool isChecked(Switch s) const;
    Pronunciation pronunciation() const;

    // Puts the blocked-machine list and its buttons in group "呼叫屏蔽".
    void setRejectPanel(QWidget *panel);

    // Listening starts and stops through these, which the window runs and
    // the desk view enables.
    QAction *startAction() const { return m_actStart; }
    QAction *stopAction() const { return m_actStop; }
    void setListenCommands(bool startEnabled, bool stopEnabled);
    // "呼叫处理": the reminder's interval and the quick replies.
    CallSettingsGroup *callSettings() const { return m_grpCalls; }

signals:
    // A switch's box was ticked or cleared, by the desk or by load(); its
    // action has run by then.
    void switchToggled(bv::server::desk::Switch s, bool on);

private:
    // Indexed by Pronunciation.
    std::array<QRadioButton *, 3> m_radioButtons{};
    void actPortExecute();
    void actNetBarExecute();
    void actHistoryExecute();
    void actNotifyExecute();
    void actSwitchExecute(Switch s, bool checked);
    void actModeExecute(Pronunciation p);
    void actPhoneSaveExecute();
    void actPhoneStaffRemoveExecute();
    void showPhonePinHint();

    QAction *makeAction(const QString &name, const QString &caption, const QString &hint);

    SettingsActions *m_actions = nullptr;
    PhoneSettings *m_phone = nullptr;
    const PortFile *m_portFile = nullptr;
    DigitKeyFilter *m_keyFilter = nullptr;

    // Indexed by Switch and by Pronunciation.
    std::array<QCheckBox *, kSwitchCount> m_checkBoxes{};
    std::array<QAction *, kSwitchCount> m_switchActions{};
    std::array<QAction *, 3> m_modeActions{};

    QLineEdit *m_edtPort = nullptr;
    QLineEdit *m_edtNetBar = nullptr;
    QLineEdit *m_edtHistory = nullptr;
    QLineEdit *m_edtNotify = nullptr;
    QAction *m_actPort = nullptr;
    QAction *m_actStart = nullptr;
    QAction *m_actStop = nullptr;
    QAction *m_actNetBar = nullptr;
    QAction *m_actHistory = nullptr;
    QAction *m_actNotify = nullptr;

    // Group "手机服务页": switch, port, a staff member's name and PIN (never
    // shown), "保存" and "删除员工", and the line naming the staff.
    QGroupBox *m_grpPhone = nullptr;
    QCheckBox *m_cbxPhone = nullptr;
    QLineEdit *m_edtPhonePort = nullptr;
    QLineEdit *m_edtPhoneStaff = nullptr;
    QLineEdit *m_edtPhonePin = nullptr;
    QPushButton *m_btnPhoneSave = nullptr;
    QPushButton *m_btnPhoneStaffRemove = nullptr;
    QLabel *m_lblPhoneStaff = nullptr;
    QAction *m_actPhoneSave = nullptr;
    QAction *m_actPhoneStaffRemove = nullptr;

    QGroupBox *m_grpReject = nullptr;
    QVBoxLayout *m_rejectArea = nullptr; // in m_grpReject
    CallSettingsGroup *m_grpCalls = nullptr;
};

} // namespace bv::server::desk
