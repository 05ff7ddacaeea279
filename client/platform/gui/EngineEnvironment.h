#pragma once

// Engine settings that only the environment carries, made before the engine's first process starts.

namespace page_host {

// The variable that turns off the engine's sharing of GPU buffers between its web process and the
// window's process.
inline constexpr const char* kGpuBufferSharingOffVariable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The launcher's pages are drawn on the processor (CHtmlCtrl::Create), so the engine never hands their
// frames over in GPU buffers; yet its first web context sets that sharing up regardless: a GL display
// and, on a machine without a graphics driver, a software GL, which takes longer than everything else
// before the first page starts loading. Turns it off unless the player's environment says otherwise. The
// programs the launcher starts keep the environment it was started with. Changes the process
// environment: call it at the start of main, before any thread runs.
void PrepareEngineEnvironment();

} // namespace page_host
