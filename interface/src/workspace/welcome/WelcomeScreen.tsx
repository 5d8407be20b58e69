// Fills the main area while there is neither a workspace nor a document.
import { useLanguage } from '../../shell/i18n';
import { folderName } from '../../shell/paths';

export interface WelcomeScreenProps {
  recentDirs: string[];
  onOpenDir: (path: string) => void;
  onOpen: () => void;
}

export function WelcomeScreen({ recentDirs, onOpenDir, onOpen }: WelcomeScreenProps) {
  const { t } = useLanguage();
  return (
    <div className="welcome" data-testid="welcome">
      <div className="welcome-title">Velsor</div>
      <div className="welcome-tagline">{t('welcome.tagline')}</div>
      {recentDirs.length > 0 ? (
        <div className="welcome-recent">
          <div className="welcome-recent-heading">{t('welcome.recent')}</div>
          <div className="welcome-recent-list">
            {recentDirs.map((dir) => (
              <button key={dir} type="button" className="welcome-recent-item" onClick={() => onOpenDir(dir)} title={dir}>
                <span className="welcome-recent-name">{folderName(dir)}</span>
                <span className="welcome-recent-path">{dir}</span>
              </button>
            ))}
          </div>
        </div>
      ) : (
        <div className="welcome-empty">{t('welcome.emptyHint')}</div>
      )}
      <button type="button" className="welcome-open" onClick={onOpen}>
        {t('welcome.openFolder')}
      </button>
      {/* The table's own text, with its <kbd> key cap. */}
      <div className="welcome-hint" dangerouslySetInnerHTML={{ __html: t('welcome.quickOpen') }} />
    </div>
  );
}
