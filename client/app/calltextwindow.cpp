/*
 * Builds and runs a small fixed-size dialog that asks for the reason of a call. A caller runs
 * execModal, which blocks until the dialog closes, and reads text only if that returned true. The
 * OK button goes through a check that can keep the dialog open, while Cancel rejects at once. Key
 * and show handling are overridden so that no key closes it by accident and typing can start right
 * away.
 */
#include "client/app/calltextwindow.h"

#include "client/core/clienttext.h"
#include "common/ui/messages.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace bv::client {

CallTextWindow::CallTextWindow(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmCallTXT"));
    setWindowTitle(QStringLiteral("文字呼叫"));
    setFixedSize(338, 94);

    auto *labPrompt = new QLabel(QStringLiteral("请输入你呼叫的原因："), this);
    labPrompt->setGeometry(8, 8, 321, 18);
    m_edtTXT = new QLineEdit(this);
    m_edtTXT->setObjectName(QStringLiteral("edtTXT"));
    m_edtTXT->setGeometry(8, 29, 321, 24);
    // Set explicitly because QLineEdit stops at 32767 characters by default.
    m_edtTXT->setMaxLength(32767 * 32);   // no practical limit
    m_btnOK = new QPushButton(QStringLiteral("确定"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setGeometry(174, 61, 75, 25);
    m_btnCancel = new QPushButton(QStringLiteral("取消"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setGeometry(254, 61, 75, 25);
    // No default button: Enter must not close the dialog.
    m_btnOK->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);

    connect(m_btnOK, &QPushButton::clicked, this, &CallTextWindow::btnOKClick);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CallTextWindow::execModal()
{
    return exec() == QDialog::Accepted;
}

// Returns the text as typed; the trimming in btnOKClick serves only its check for emptiness.
QString CallTextWindow::text() const
{
    return m_edtTXT->text();
}

void CallTextWindow::btnOKClick()
{
    if (trimBlanks(m_edtTXT->text()).isEmpty()) {
        bv::common::ui::messages().error(QStringLiteral("呼叫原因不允许为空，请重新输入！"));
        return;
    }
    accept();
}

// QDialog by itself rejects on Escape and clicks the default button on Enter, so these keys must
// not reach the base class.
void CallTextWindow::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        e->accept();   // swallowed: not a way to close this dialog
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CallTextWindow::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    // The dialog is reused, and the focus would otherwise stay on the button that closed it last
    // time.
    m_edtTXT->setFocus();
}

} // namespace bv::client
