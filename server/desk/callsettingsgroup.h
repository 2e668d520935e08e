#pragma once
// The settings page's group "呼叫处理": how often an open call is announced
// again ("未处理呼叫重复提醒（秒）", 0 = never) and the quick replies offered at
// the desk and on the phones, one a line, saved together with "保存". The
// rules are callsettings.h's.

#include <QGroupBox>

class QAction;
class QLineEdit;
class QPlainTextEdit;

namespace bv::server::desk {

class SysSetStore;

class CallSettingsGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit CallSettingsGroup(QWidget *parent = nullptr);

    // Fills the boxes as stored (a stored interval that does not fit is
    // reported and shown as the default) and saves into the store.
    void bind(SysSetStore *store);

signals:
    // The settings were stored.
    void saved();

private:
    void save();

    SysSetStore *m_store = nullptr;

    QLineEdit *m_edtCallRepeat = nullptr;
    QPlainTextEdit *m_edtQuickReplies = nullptr;
    QAction *m_actCallSave = nullptr;
};

} // namespace bv::server::desk
