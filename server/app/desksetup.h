#pragma once
// The start-up that joins the main window to the program's services, and
// what it made that must live while they are joined: the desk view and the
// feed that shows the core's events in the window, and the ties from the
// services to the window's pages (the volume slider and the pronunciation
// buttons announcements read, the box that lets the beacon answer). The
// program owns it after the window, so it goes first and unties them; the
// pages it made are the window's children.

#include "server/app/windowdeskview.h"

#include <QString>

#include <functional>
#include <memory>

namespace bv::server::desk { class DeskFeed; }

namespace bv::server::app {

class DeskServices;
class MainWindow;
class SplashScreen;

class DeskSetUp {
public:
    // home: the folder of SetUp.ini and Data/. The services and the window
    // must outlive the set-up.
    DeskSetUp(DeskServices &services, MainWindow &window, QString home);
    ~DeskSetUp();

    // In order: the feed, the record pages with their windows, the on-line
    // list, the sound pages, the settings into the page, SetUp.ini read and
    // written back, the music player at the stored volume, the play lock,
    // the automatic start, the tray icon, the main page. splash may be null.
    // False when start-up must end the program (automatic start failed); the
    // message has been shown.
    bool run(SplashScreen *splash = nullptr);

    WindowDeskView &view() { return m_view; }
    bv::server::desk::DeskFeed *feed() const { return m_feed.get(); }

private:
    // A service's hold on a page of the window, let go when the set-up goes.
    class Tie {
    public:
        Tie() = default;
        explicit Tie(std::function<void()> release) : m_release(std::move(release)) {}
        Tie(const Tie &) = delete;
        Tie &operator=(const Tie &) = delete;
        Tie &operator=(Tie &&other) noexcept
        {
            std::swap(m_release, other.m_release);
            return *this;
        }
        ~Tie()
        {
            if (m_release)
                m_release();
        }

    private:
        std::function<void()> m_release;
    };

    void splashStatus(const QString &text);
    void buildRecordPages();
    void buildSoundPages();
    void connectCommands();
    void loadSettings();
    void loadPort();
    void setUpMusic();

    DeskServices &m_services;
    MainWindow &m_window;
    QString m_home;
    SplashScreen *m_splash = nullptr;
    int m_loadedMusicVolume = 0;
    int m_loadedAnnouncementVolume = 0;

    WindowDeskView m_view;
    std::unique_ptr<bv::server::desk::DeskFeed> m_feed;
    Tie m_soundTie;
    Tie m_beaconTie;
};

} // namespace bv::server::app
