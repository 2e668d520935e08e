#pragma once
// Test helpers for the real sound path: tones as WAVE bytes, a log of events
// from any thread, a probe on the SDL output's sounds, and an announcement
// output that notes what it is asked and how it ended.

#include "server/audio/audiooutput.h"
#include "server/voice/soundoutput.h"
#include "tests/support/files.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtEndian>

#include <cmath>
#include <functional>
#include <mutex>

namespace soundkit {

using bv::server::audio::AudioOutput;
using bv::server::voice::SoundOutput;
using bv::test::writeFile;

// A 16-bit mono tone of the given length.
inline QByteArray makeWave(double seconds, int rate = 16000)
{
    const int frames = int(seconds * rate);
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (int i = 0; i < frames; ++i)
        qToLittleEndian<qint16>(qint16(8000 * std::sin(i * 2 * M_PI * 440 / rate)), data.data() + 2 * i);
    QByteArray h("RIFF");
    auto u32 = [&](quint32 v) { char c[4]; qToLittleEndian(v, c); h.append(c, 4); };
    auto u16 = [&](quint16 v) { char c[2]; qToLittleEndian(v, c); h.append(c, 2); };
    u32(36 + data.size());
    h += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(rate); u32(rate * 2); u16(2); u16(16);
    h += "data";
    u32(data.size());
    return h + data;
}

// What happened, in order, from any thread.
class Events {
public:
    void add(const QString &e)
    {
        std::lock_guard lock(m_mutex);
        m_list << e;
    }
    QStringList list() const
    {
        std::lock_guard lock(m_mutex);
        return m_list;
    }
private:
    mutable std::mutex m_mutex;
    QStringList m_list;
};

// Watches the output's sounds about to start ("starting") and started
// ("started") while it lives; onStarting/onStarted run on the playing
// thread right there.
class Probe {
public:
    std::function<void()> onStarting;
    std::function<void(int channel)> onStarted;

    Probe()
    {
        AudioOutput::instance().setProbe({[this] {
                                              m_events.add(QStringLiteral("starting"));
                                              if (onStarting)
                                                  onStarting();
                                          },
                                          [this](int channel) {
                                              m_events.add(QStringLiteral("started"));
                                              if (onStarted)
                                                  onStarted(channel);
                                          }});
    }
    ~Probe() { AudioOutput::instance().setProbe({}); }
    QStringList events() const { return m_events.list(); }

private:
    Events m_events;
};

// An announcement output that notes what it is asked ("file x.wav", "pzg"),
// how that ended ("cut x.wav" when it did not play to its end), the desk's
// stop ("cancel") and the program's ("stop").
class EventOutput : public SoundOutput {
public:
    EventOutput(SoundOutput &inner, Events &events) : m_inner(inner), m_events(events) {}
    std::function<void()> onInterrupt;

    bool playClip(const QString &name) override
    {
        m_events.add(name);
        const bool ok = m_inner.playClip(name);
        if (!ok)
            m_events.add(QStringLiteral("cut ") + name);
        return ok;
    }
    bool playFile(const QString &path) override
    {
        const QString name = QFileInfo(path).fileName();
        m_events.add(QStringLiteral("file ") + name);
        const bool ok = m_inner.playFile(path);
        if (!ok)
            m_events.add(QStringLiteral("cut ") + name);
        return ok;
    }
    void pause(int ms) override { m_inner.pause(ms); }
    void prepare() override { m_inner.prepare(); }
    void cancel() override
    {
        m_events.add(QStringLiteral("cancel"));
        m_inner.cancel();
    }
    void interrupt() override
    {
        m_events.add(QStringLiteral("stop"));
        m_inner.interrupt();
        if (onInterrupt)
            onInterrupt();
    }

private:
    SoundOutput &m_inner;
    Events &m_events;
};

} // namespace soundkit
