// Catches a render error of one page so that it never takes the whole window down: the title
// bar, the sidebar and the notice line stay, the page shows a short note with a button that
// draws it again, and the workspace shows a notice. Switching pages builds a fresh boundary.

import { Component, type ReactNode } from "react";

export const SCREEN_ERROR_TEXT = "页面显示出错，其余界面照常；可切换页面或点击“重新显示”。";

interface ScreenBoundaryProps {
  /** Called once per caught error. */
  onError: (text: string) => void;
  children: ReactNode;
}

export class ScreenBoundary extends Component<ScreenBoundaryProps, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  override componentDidCatch() {
    this.props.onError(SCREEN_ERROR_TEXT);
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="radar-empty" role="alert">
        <h2>此页面暂时无法显示</h2>
        <p>行情数据仍在后台更新。</p>
        <button
          type="button"
          className="primary-button"
          onClick={() => this.setState({ failed: false })}
        >
          重新显示
        </button>
      </div>
    );
  }
}
