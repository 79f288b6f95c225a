/*
 * Default encoder behaviour: parameters are refused, and Release deletes the object.
 */
#include "engine/media/audio/AudioEncoderBase.h"

void CAudioEncoderBase::Release() { delete this; }

bool CAudioEncoderBase::SetParameter(const char*, int) { return false; }

bool CAudioEncoderBase::GetParameters(AudioFormatInfo*) { return false; }
