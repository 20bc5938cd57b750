/*
 * Every call goes to an AacJob that the codec module creates on the first open() and that later
 * opens reuse. Until a job exists the calls change nothing and answer false or zero, and
 * errorString() gives the reason it could not be made; after that the job's own error counts.
 */
#include "platform/aacencoder.h"

#include "platform/codecjobs.h"
#include "platform/codecmodule.h"

struct AacEncoder::State
{
    std::unique_ptr<AacJob> job;
    QString error; // why the codec module could not be used
};

AacEncoder::AacEncoder() : d(std::make_unique<State>()) {}

AacEncoder::~AacEncoder() = default;

bool AacEncoder::open(const QString &path, int inputRate, int inputChannels, Sample sample)
{
    if (!d->job) {
        const CodecEntry *codecs = CodecModule::entry(&d->error);
        if (codecs)
            d->job.reset(codecs->aacEncoder());
        // The job is still null if the module did not open or returned none. Only the second case
        // leaves the error empty, so a module's own reason is kept.
        if (!d->job) {
            if (d->error.isEmpty())
                d->error = QStringLiteral("нет памяти для записи");
            return false;
        }
        d->error.clear();
    }
    return d->job->open(path, inputRate, inputChannels, sample);
}

bool AacEncoder::isOpen() const
{
    return d->job && d->job->isOpen();
}

bool AacEncoder::write(const char *data, qint64 bytes)
{
    return d->job && d->job->write(data, bytes);
}

bool AacEncoder::finish()
{
    return d->job && d->job->finish();
}

void AacEncoder::abort()
{
    if (d->job)
        d->job->abort();
}

qint64 AacEncoder::framesWritten() const
{
    return d->job ? d->job->framesWritten() : 0;
}

qint64 AacEncoder::durationMs() const
{
    return d->job ? d->job->durationMs() : 0;
}

int AacEncoder::inputFrameBytes() const
{
    return d->job ? d->job->inputFrameBytes() : 0;
}

QString AacEncoder::errorString() const
{
    return d->job ? d->job->errorString() : d->error;
}
