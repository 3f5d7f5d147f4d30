/* The plug-in interface must stay usable from C: this file only has to compile. */
#include "platform/audioserverplugin/AudioServerPlugIn.h"

int vx_header_c_check(void);
int vx_header_c_check(void) {
    AudioServerPlugInDriverInterface table = {0};
    AudioObjectPropertyAddress address = {kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal, 0};
    (void)table;
    return (int)sizeof address + (int)AudioChannelLayoutTag_GetNumberOfChannels(kAudioChannelLayoutTag_Stereo);
}
