// The capability string a client must present: in the X-Quorvel-Capabilities header of every HTTP
// request and of the push channel's upgrade, and in the push channel's connect data.
export const CAPABILITIES = "hdgm-jpznq-t5";
