/*
 * Fronts a job from the codec module: the constructor obtains it and copies its container choice,
 * write() spends it, and fail() records a reason and empties the suffix, which turns isValid()
 * false.
 */
#include "platform/remux.h"

#include "platform/codecjobs.h"
#include "platform/codecmodule.h"

Remux::Remux(const QString &input, const std::atomic_bool *cancel)
{
    QString why;
    const CodecEntry *codecs = CodecModule::entry(&why);
    if (!codecs) {
        fail(why);
        return;
    }
    job.reset(codecs->remux(input, cancel));
    // A job with an empty suffix has refused the input and carries the reason.
    if (!job || job->suffix().isEmpty()) {
        fail(job ? job->error() : QStringLiteral("нет памяти для копии"));
        job.reset();
        return;
    }
    suffix_ = job->suffix();
    mimeType_ = job->mimeType();
}

// Defined here because deleting the job needs the complete RemuxJob.
Remux::~Remux() = default;

bool Remux::fail(const QString &why)
{
    error_ = why;
    suffix_.clear();
    mimeType_.clear();
    return false;
}

bool Remux::write(const QString &output)
{
    if (!isValid() || !job)
        return false;
    // The job reads its input once: a second write has nothing left to copy.
    const std::unique_ptr<RemuxJob> once = std::move(job);
    if (!once->write(output))
        return fail(once->error());
    return true;
}
