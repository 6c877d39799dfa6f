// Whether the workspace's left sidebar is hidden, kept per account as "radar.sidebar.v1"
// ({"version": 1, "hidden": bool}). Only a stored "hidden" of exactly true hides it.

export const SIDEBAR_ITEM = "radar.sidebar.v1";
export const SIDEBAR_KEY = "hidden";
export const SIDEBAR_NOT_STORED_TEXT = "左栏设置已生效，但未能保存到本机，下次打开会恢复显示。";
