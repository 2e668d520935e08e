#pragma once
// The open-file dialog of the timing and music pages, in Chinese: its title
// and the labels and buttons the desk reads (Qt's own texts are English
// unless a translation is installed).

#include <QFileDialog>
#include <QStringList>

namespace bv::server::desk {

// The chosen files (several when `many`), or none when cancelled.
inline QStringList openFilesDialog(QWidget *parent, const QString &title, const QString &folder,
                                   const QString &filter, bool many)
{
    QFileDialog dialog(parent, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(many ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("查找范围："));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("文件名："));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("文件类型："));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("打开"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("取消"));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace bv::server::desk
