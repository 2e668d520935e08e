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

    cbxHour = new QComboBox(this);
    cbxHour->setObjectName(QStringLiteral("cbxHour"));
    cbxHour->addItems(CallBlocking::hourEntries());
    cbxHour->setCurrentIndex(0);
    cbxHour->setMinimumWidth(120);
    KeyEater::install(cbxHour);

    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setFlat(true);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *lay = new QHBoxLayout(this);
    lay->addWidget(cbxHour, 1);
    lay->addWidget(btnOK);
    setFixedSize(sizeHint());
}

std::optional<int> RejectCallDialog::chooseHours()
{
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return cbxHour->currentIndex() + 1;
}

} // namespace bv::server::desk
