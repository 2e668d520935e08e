#pragma once
// The about box both programs share: the system's name and version, the
// operating system and the installed memory with its load. The two computed
// lines are filled once, when the box is created (at program start), so the
// figures are those of that moment however often the box is opened.

#include "common/platform/platform.h"

#include <QDialog>
#include <QString>

class QLabel;

namespace bv::common {

// "系统内存：2047MB  使用率：38%": total RAM in whole megabytes (rounded
// down) and the share of it in use.
QString aboutMemoryLine(const common::platform::MemoryStatus &status);
// "操作系统：" followed by the text that names the system.
QString aboutSystemLine(const QString &systemText);
// The product's name, the line naming its makers, and "版本：" with the
// version the build was made as (the packages' version).
QString productName();
QString makerLine();
QString versionLine();

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // The client shows one more line under the version.
    enum class Program { Server, Client };

    explicit AboutDialog(Program program, QWidget *parent = nullptr);

private:
    void showMachineFacts();

    // The two computed lines; the others are fixed at construction.
    QLabel *m_labSystem = nullptr;
    QLabel *m_labMemory = nullptr;
};

} // namespace bv
