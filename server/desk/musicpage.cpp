/*
 * Turns the buttons, sliders and list clicks of one page into calls on the playlist, the music
 * player and the announcement player, none of which the page owns. Playlist commands run through
 * one guard that shows database errors to the user. Either player may be absent, so the slots test
 * for it first. The music slider itself holds the volume, so it can be set before a player exists
 * and setPlayer passes it on. The announcement slider works in two steps, applying and storing,
 * and remembers the position stored last so that the same one is not stored twice.
 */
#include "server/desk/musicpage.h"

#include "common/ui/messages.h"
#include "server/data/datasetmodel.h"
#include "server/desk/grid/recordgrid.h"
#include "server/desk/actionbutton.h"
#include "server/desk/opendialog.h"
#include "server/voice/announcementplayer.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>

namespace bv::server::desk {


MusicPage::MusicPage(Playlist &playlist, QWidget *parent)
    : QWidget(parent),
      m_playlist(&playlist),
      m_chooseFiles([](QWidget *p, const QString &filter) {
          return bv::server::desk::openFilesDialog(p, dialogTitle(), QString(), filter, true);
      })
{
    setObjectName(QStringLiteral("pnlMusic"));

    m_actMPrior = makeAction(this, QStringLiteral("actMPrior"), QStringLiteral("前一首"), QStringLiteral("前一首"));
    m_actMPlay = makeAction(this, QStringLiteral("actMPlay"), QStringLiteral("播放"), QStringLiteral("播放音乐"));
    m_actMNext = makeAction(this, QStringLiteral("actMNext"), QStringLiteral("下一首"), QStringLiteral("下一首"));
    m_actMStop = makeAction(this, QStringLiteral("actMStop"), QStringLiteral("停止"), QStringLiteral("停止播放"));
    m_actMAdd = makeAction(this, QStringLiteral("actMAdd"), QStringLiteral("添加"), QStringLiteral("添加音乐"));
    m_actMDelete = makeAction(this, QStringLiteral("actMDelete"), QStringLiteral("删除"), QStringLiteral("删除所选音乐"));
    connect(m_actMPrior, &QAction::triggered, this, [this] { runGuarded([this] { m_playlist->playPrevious(); }); });
    connect(m_actMPlay, &QAction::triggered, this, [this] { runGuarded([this] { m_playlist->playCurrent(); }); });
    connect(m_actMNext, &QAction::triggered, this, [this] { runGuarded([this] { m_playlist->playNext(); }); });
    connect(m_actMStop, &QAction::triggered, this, [this] { runGuarded([this] { m_playlist->stopPlaying(); }); });
    connect(m_actMAdd, &QAction::triggered, this, &MusicPage::addMusicFiles);
    connect(m_actMDelete, &QAction::triggered, this, [this] { runGuarded([this] { m_playlist->removeCurrent(); }); });
    m_actStopAnnouncement = makeAction(this, QStringLiteral("actStopAnnouncement"), QStringLiteral("停止播报"),
                                     QStringLiteral("停止正在播放的语音播报，并取消等待中的播报"));
    // Stays off until showAnnouncementsBusy finds a player that is not idle.
    m_actStopAnnouncement->setEnabled(false);
    connect(m_actStopAnnouncement, &QAction::triggered, this, [this] {
        if (m_announcements)
            m_announcements->stop();
    });

    // The button's name is the action's with its three-letter prefix exchanged: actMPlay gives
    // btnMPlay. An action name without such a prefix would lose its first letters here.
    auto button = [this](QAction *a) {
        auto *b = new QPushButton(this);
        b->setObjectName(QStringLiteral("btn") + a->objectName().mid(3));
        bindButton(b, a);
        return b;
    };

    m_labMInfo = new QLabel(this);
    m_labMInfo->setObjectName(QStringLiteral("labMInfo"));
    m_labMInfo->setMinimumWidth(100);
    m_labMTime = new QLabel(Playlist::initialTime(), this);
    m_labMTime->setObjectName(QStringLiteral("labMTime"));
    connect(m_playlist, &Playlist::infoChanged, m_labMInfo, &QLabel::setText);
    connect(m_playlist, &Playlist::timeChanged, m_labMTime, &QLabel::setText);

    m_tbrMVolum = new QSlider(Qt::Horizontal, this);
    m_tbrMVolum->setObjectName(QStringLiteral("tbrMVolum"));
    // The slider keeps QSlider's initial 0 until the user or setVolume moves it, and setPlayer
    // hands over whatever it holds at that time.
    m_tbrMVolum->setRange(0, 100);
    m_tbrMVolum->setToolTip(QStringLiteral("调整音乐的音量大小"));
    m_tbrMVolum->setStatusTip(m_tbrMVolum->toolTip());
    m_tbrMVolum->setFixedWidth(100);
    connect(m_tbrMVolum, &QSlider::valueChanged, this, &MusicPage::tbrMVolumChange);

    m_tbrAVolum = new QSlider(Qt::Horizontal, this);
    m_tbrAVolum->setObjectName(QStringLiteral("tbrAVolum"));
    m_tbrAVolum->setRange(0, 100);
    // Set before the signal is connected, so this default is neither applied nor counted as
    // stored; m_storedAnnouncementVolume stays at -1, which no slider position can equal.
    m_tbrAVolum->setValue(100);
    m_tbrAVolum->setToolTip(QStringLiteral("调整语音播报的音量大小"));
    m_tbrAVolum->setStatusTip(m_tbrAVolum->toolTip());
    m_tbrAVolum->setFixedWidth(100);
    connect(m_tbrAVolum, &QSlider::valueChanged, this, &MusicPage::tbrAVolumChange);
    // The end of a drag needs its own signal: tbrAVolumChange skips storing while the slider is
    // held down, and letting go does not change the value again.
    connect(m_tbrAVolum, &QSlider::sliderReleased, this, &MusicPage::storeAnnouncementVolume);

    auto *controls = new QHBoxLayout;
    for (QAction *a : {m_actMPrior, m_actMPlay, m_actMNext, m_actMStop})
        controls->addWidget(button(a));
    controls->addSpacing(12);
    controls->addWidget(button(m_actMAdd));
    controls->addWidget(button(m_actMDelete));
    controls->addStretch();
    controls->addWidget(button(m_actStopAnnouncement));
    // The two volumes one above the other, music first.
    auto *volumes = new QGridLayout;
    volumes->setVerticalSpacing(2);
    volumes->addWidget(new QLabel(QStringLiteral("音量"), this), 0, 0, Qt::AlignRight);
    volumes->addWidget(m_tbrMVolum, 0, 1);
    volumes->addWidget(new QLabel(QStringLiteral("播报音量"), this), 1, 0, Qt::AlignRight);
    volumes->addWidget(m_tbrAVolum, 1, 1);
    controls->addLayout(volumes);

    auto *status = new QHBoxLayout;
    status->addWidget(m_labMInfo, 1);
    status->addWidget(m_labMTime);

    m_dbgMusic = new bv::server::desk::RecordGrid(this);
    m_dbgMusic->setObjectName(QStringLiteral("dbgMusic"));
    m_dbgMusic->setToolTip(QStringLiteral("双击进行音乐播放"));
    m_dbgMusic->setStatusTip(m_dbgMusic->toolTip());
    m_model = new bv::server::data::DataSetModel(playlist.dataSet(), this);
    m_model->addColumn(QStringLiteral("MTITLE"), QStringLiteral("标题"));
    m_model->addColumn(QStringLiteral("MARTIST"), QStringLiteral("艺术家"));
    m_model->addColumn(QStringLiteral("MALBUM"), QStringLiteral("专辑"));
    m_model->addColumn(QStringLiteral("MFILE"), QStringLiteral("音乐文件"));
    // The number column comes first, so grid columns are one ahead of the model's: model column 0
    // (the title) is grid column 1. The widths and the footer below count in grid columns.
    m_dbgMusic->setModel(m_model, {bv::server::desk::RecordGrid::kNumberColumn, 0, 1, 2, 3});
    m_dbgMusic->setColumnWidth(1, 150);
    m_dbgMusic->setColumnWidth(2, 110);
    m_dbgMusic->setColumnWidth(3, 110);
    m_dbgMusic->setColumnWidth(4, 320);
    m_dbgMusic->setFooterCount(4);
    // Linked both ways: a row picked in the grid becomes the model's current one, which the
    // playlist commands act on, and a change made by the model shows in the grid.
    connect(m_dbgMusic, &bv::server::desk::RecordGrid::currentRowChanged, m_model, &bv::server::data::DataSetModel::setCurrentRow);
    connect(m_model, &bv::server::data::DataSetModel::currentRowChanged, m_dbgMusic, &bv::server::desk::RecordGrid::setCurrentRow);
    // A double click plays the entry clicked (its first click made it current).
    connect(m_dbgMusic->view(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (!index.isValid())
            return;
        // The row is made current before playCurrent, which takes no row of its own. Both calls
        // sit inside the guard, so a database error from either is shown.
        runGuarded([this, index] {
            m_model->setCurrentRow(index.row());
            m_playlist->playCurrent();
        });
    });

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addLayout(status);
    layout->addWidget(m_dbgMusic, 1);
}

MusicPage::~MusicPage() = default;

// The playlist gets the player first, then the player gets the slider's volume, because
// tbrMVolumChange drops moves made while there was none. Null detaches the player and leaves the
// slider where it is.
void MusicPage::setPlayer(MediaPlayer *player)
{
    m_playlist->setPlayer(player);
    if (player)
        player->setVolume(m_tbrMVolum->value());
}

// Runs an action from a slot and shows a DbError as a message instead of letting it escape into
// Qt's event loop. Other exceptions are not caught, and whatever the action did before it failed
// is not undone here.
void MusicPage::runGuarded(const std::function<void()> &action)
{
    try {
        action();
    } catch (const bv::server::data::DbError &e) {
        bv::common::ui::messages().error(e.deskText());
    }
}

void MusicPage::addMusicFiles()
{
    // An empty list means the dialog was cancelled; the playlist is then left alone. The dialog
    // runs outside the guard, only adding the files runs inside.
    const QStringList files = m_chooseFiles(this, fileFilter());
    if (files.isEmpty())
        return;
    runGuarded([this, files] { m_playlist->addFiles(files); });
}

void MusicPage::tbrMVolumChange(int position)
{
    // Without a player the new position simply stays on the slider for setPlayer to use later.
    if (MediaPlayer *p = m_playlist->player())
        p->setVolume(position);
}

// Links to the former player are cut first, so it no longer switches the stop button and setting
// the same player twice does not connect it twice. The state is also read at once, since a player
// already busy may send no signal soon.
void MusicPage::setAnnouncementPlayer(bv::server::voice::AnnouncementPlayer *player)
{
    if (m_announcements)
        disconnect(m_announcements, nullptr, this, nullptr);
    m_announcements = player;
    if (player) {
        // The signal may come queued from the player's thread: the state
        // is asked afresh when it arrives.
        connect(player, &bv::server::voice::AnnouncementPlayer::busyChanged, this,
                &MusicPage::showAnnouncementsBusy, Qt::QueuedConnection);
    }
    showAnnouncementsBusy();
}

void MusicPage::showAnnouncementsBusy()
{
    // m_announcements is a QPointer and turns null when the player is destroyed, so a queued
    // signal arriving late just disables the action.
    m_actStopAnnouncement->setEnabled(m_announcements && !m_announcements->isIdle());
}

// Only keeps the handlers, replacing earlier ones; neither runs until the slider moves or
// showAnnouncementVolume is called.
void MusicPage::setAnnouncementVolumeHandlers(VolumeHandler apply, VolumeHandler store)
{
    m_applyAnnouncementVolume = std::move(apply);
    m_storeAnnouncementVolume = std::move(store);
}

void MusicPage::showAnnouncementVolume(int volume)
{
    const int position = qBound(0, volume, 100);
    // Recorded before the slider moves: setValue runs tbrAVolumChange, whose
    // storeAnnouncementVolume then finds the position already stored. The other way round, a value
    // just loaded would be stored again.
    m_storedAnnouncementVolume = position;
    if (m_tbrAVolum->value() != position)
        m_tbrAVolum->setValue(position); // applied by the change
    else if (m_applyAnnouncementVolume)
        m_applyAnnouncementVolume(position);
}

int MusicPage::announcementVolume() const
{
    return m_tbrAVolum->value();
}

void MusicPage::tbrAVolumChange(int position)
{
    if (m_applyAnnouncementVolume)
        m_applyAnnouncementVolume(position);
    // A click, the wheel or a key moves it in one go; a drag is stored when
    // it is let go.
    if (!m_tbrAVolum->isSliderDown())
        storeAnnouncementVolume();
}

void MusicPage::storeAnnouncementVolume()
{
    const int position = m_tbrAVolum->value();
    // Covers a drag that ends where it began: from 60 to 40 and back to 60 applies each step but
    // stores nothing.
    if (position == m_storedAnnouncementVolume)
        return;
    m_storedAnnouncementVolume = position;
    if (m_storeAnnouncementVolume)
        m_storeAnnouncementVolume(position);
}

// No player counts as not playing.
bool MusicPage::musicPlaying() const
{
    const MediaPlayer *p = m_playlist->player();
    return p && p->playState() == PlayState::Playing;
}

int MusicPage::volume() const
{
    return m_tbrMVolum->value();
}

// QSlider cuts the value to 0..100, so 120 ends as 100. An unchanged position sends no signal, and
// the player is then not called.
void MusicPage::setVolume(int volume)
{
    // Moving the slider sets the player's volume.
    m_tbrMVolum->setValue(volume);
}

} // namespace bv::server::desk
