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

    QLineEdit *edtPort = nullptr;
    QLineEdit *edtNetBar = nullptr;
    QLineEdit *edtHistory = nullptr;
    QLineEdit *edtNotify = nullptr;
    std::array<QCheckBox *, kSwitchCount> checkBoxes{};
    std::array<QRadioButton *, 3> radioButtons{};

    QAction *actPort = nullptr;
    QAction *actStart = nullptr;
    QAction *actStop = nullptr;
    QAction *actNetBar = nullptr;
    QAction *actHistory = nullptr;
    QAction *actNotify = nullptr;
    std::array<QAction *, kSwitchCount> switchActions{};
    std::array<QAction *, 3> modeActions{};

    // Group "手机服务页": switch, port, a staff member's name and PIN (never
    // shown), "保存" and "删除员工", and the line naming the staff.
    QGroupBox *grpPhone = nullptr;
    QCheckBox *cbxPhone = nullptr;
    QLineEdit *edtPhonePort = nullptr;
    QLineEdit *edtPhoneStaff = nullptr;
    QLineEdit *edtPhonePin = nullptr;
    QPushButton *btnPhoneSave = nullptr;
    QPushButton *btnPhoneStaffRemove = nullptr;
    QLabel *lblPhoneStaff = nullptr;
    QAction *actPhoneSave = nullptr;
    QAction *actPhoneStaffRemove = nullptr;

    // Where the blocked-machine list and its buttons go.
    QGroupBox *grpReject = nullptr;
    // "呼叫处理": the reminder's interval and the quick replies.
    CallSettingsGroup *grpCalls = nullptr;
    QVBoxLayout *rejectArea = nullptr;

private:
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
};

} // namespace bv::server::desk
