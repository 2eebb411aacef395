import { Card } from '../../ui/card';
import { SegmentedControl } from '../../ui/segmented-control';
import { useUiStore, type Theme } from '../../ui/ui-store';

const THEMES = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
] as const;

export function AppearanceCard() {
  const theme = useUiStore((state) => state.theme);
  const setTheme = useUiStore((state) => state.setTheme);
  return (
    <Card title="Appearance">
      <div className="profile-page__setting">
        <span id="profile-theme-label">Theme</span>
        <SegmentedControl<Theme>
          aria-label="Theme"
          options={THEMES}
          value={theme}
          onChange={setTheme}
        />
      </div>
    </Card>
  );
}
