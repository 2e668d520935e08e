/*
 * Asks for a block duration and hands it back as a number of hours. The constructor builds the
 * list and the OK button once; chooseHours() then runs the dialog and turns the selected position
 * into hours, so the last selection is still there on the next call.
 */
#include "server/desk/rejectcalldialog.h"

#include "server/desk/core/callblocking.h"
#include "server/desk/deskwidgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace bv::server::desk {

RejectCallDialog::RejectCallDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmRejectCall"));
    setWindowTitle(QStringLiteral("请选择屏蔽的时间"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    m_cbxHour = new QComboBox(this);
    m_cbxHour->setObjectName(QStringLiteral("cbxHour"));
    m_cbxHour->addItems(CallBlocking::hourEntries());
    m_cbxHour->setCurrentIndex(0);
    m_cbxHour->setMinimumWidth(120);
    KeyEater::install(m_cbxHour);

    m_btnOK = new QPushButton(QStringLiteral("确定"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnOK->setFlat(true);
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *lay = new QHBoxLayout(this);
    lay->addWidget(m_cbxHour, 1);
    lay->addWidget(m_btnOK);
    setFixedSize(sizeHint());
}

std::optional<int> RejectCallDialog::chooseHours()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // Indexes start at 0 while the entries start at one hour: index 0 gives 1, index 11 gives 12.
    return m_cbxHour->currentIndex() + 1;
}

} // namespace bv::server::desk
