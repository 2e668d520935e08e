#pragma once
// The timing page: the list of timed announcements (dbgTiming), the editors
// of the current entry and the buttons Add, Delete, Save, Choose file and
// Play now. The rules are TimingAnnouncements'; the page binds controls to
// them and keeps the editors and buttons in step with the data set.

#include "server/voice/timingannouncements.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace bv::server::data { class DataSetModel; }
namespace bv::server::desk { class RecordGrid; }

namespace bv::server::desk {

using voice::TimingAnnouncements;

class TimingPage : public QWidget {
    Q_OBJECT
public:
    // timing: the rules and the minute timer, which the program owns and
    // runs whether the page is shown or not; homeDir: where "Sound" is.
    TimingPage(TimingAnnouncements &timing, const QString &homeDir, QWidget *parent = nullptr);
    ~TimingPage() override;

    TimingAnnouncements &timing() { return *m_timing; }

    // The file dialog (odgTiming): (parent, folder, filter) -> chosen path or
    // empty. Replaceable for tests.
    using FileChooser = std::function<QString(QWidget *, const QString &, const QString &)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    static QString fileFilter() { return QStringLiteral("声音文件(*.wav)"); }
    static QString dialogTitle() { return QStringLiteral("选择声音文件"); }

    // Brings editors and buttons in line with the data set (also run on
    // every change of it).
    void updateControls();

private:
    void chooseEntryFile();
    void showRow();
    void runGuarded(const std::function<void()> &action);

    TimingAnnouncements *m_timing;
    bv::server::data::DataSetModel *m_model = nullptr;
    QString m_home;
    FileChooser m_chooseFile;
    bool m_showing = false;

    bv::server::desk::RecordGrid *m_dbgTiming = nullptr;
    QLineEdit *m_dbedtTName = nullptr;
    QComboBox *m_dbcbxHour = nullptr;
    QComboBox *m_dbcbxMinute = nullptr;
    QLineEdit *m_dbedtTFile = nullptr;
    QAction *m_actTAdd = nullptr;
    QAction *m_actTDelete = nullptr;
    QAction *m_actTSave = nullptr;
    QAction *m_actTSelect = nullptr;
    QAction *m_actTPlay = nullptr;
};

} // namespace bv::server::desk
