#pragma once
// A SoundOutput that writes down what it is asked to play instead of
// sounding it: "gzry", "cA", "pause 500", "file /x.wav".

#include "server/voice/soundoutput.h"

#include <QStringList>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>

class RecordingOutput : public bv::server::voice::SoundOutput {
public:
    // Names (lower case) that count as existing clips; empty = all do.
    QStringList known;
    // Called on the playing thread after a clip or file is written down.
    std::function<void(const QString &event)> onPlay;
    // Throws on this clip, as a broken output would.
    QString failOn;

    bool playClip(const QString &name) override
    {
        // A cancel from the moment the clip is asked for cuts it, also one
        // given while onPlay still runs.
        const int cancels = this->cancels();
        record(name);
        waitWhileHeld(cancels);
        if (!failOn.isEmpty() && name == failOn)
            throw std::runtime_error("output failed");
        return known.isEmpty() || known.contains(name.toLower());
    }
    bool playFile(const QString &path) override
    {
        record(QStringLiteral("file ") + path);
        return false;
    }
    void pause(int ms) override { record(QStringLiteral("pause %1").arg(ms)); }

    // The desk stops the announcement: a held clip returns at once.
    void cancel() override
    {
        {
            std::lock_guard lock(m_mutex);
            ++m_cancels;
        }
        m_cv.notify_all();
    }
    int cancels() const
    {
        std::lock_guard lock(m_mutex);
        return m_cancels;
    }

    void interrupt() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_interrupted = true;
        }
        m_cv.notify_all();
    }

    // While held, a clip "plays" until release() (or interrupt()).
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_held = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = false;
        }
        m_cv.notify_all();
    }

    QStringList events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

private:
    void waitWhileHeld(int cancels)
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [&] { return !m_held || m_interrupted || m_cancels != cancels; });
    }
    void record(const QString &event)
    {
        {
            std::lock_guard lock(m_mutex);
            m_events << event;
        }
        if (onPlay)
            onPlay(event);
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_held = false;
    bool m_interrupted = false;
    int m_cancels = 0;
    QStringList m_events;
};
