// The chime after each completed task: a wave file played through SDL2 without waiting. A missing
// or unreadable file, or a machine without a sound device, plays nothing and reports nothing.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>

class QTimer;

class CompletionSound : public QObject {
    Q_OBJECT
public:
    explicit CompletionSound(QObject* parent = nullptr);
    ~CompletionSound() override;

    // Starts playing the file and returns at once; true when the sound was queued on a device.
    // A new call stops a chime still playing.
    bool Play(const QString& waveFile);
    // Whether a chime is still queued or playing.
    bool Playing() const;

private:
    void CloseDevice();
    void CloseWhenDrained();

    std::uint32_t device_ = 0;  // SDL audio device id, 0 when none is open
    std::uint64_t ticket_ = 0;  // SoundOutput's number of that open
    QTimer* drainTimer_;
};
