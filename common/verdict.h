// The four verdicts of a scan against the batch's reference: what the core
// decides, and what the front end plays a sound for.
#pragma once

enum class Verdict { Accepted, Mismatch, DoubleRead, Ignored };
